// The paths a package may go to: never into the set's folder nor around
// it, never over a file of the set or its manifest, and only over a
// package that this tool wrote.
#ifndef TERVALO_TOOLS_PACK_PATHS_H_
#define TERVALO_TOOLS_PACK_PATHS_H_

#include <string>
#include <vector>

#include "tools/pack/options.h"
#include "tools/pack/set.h"

namespace pack {

// Why the folder package `dir` of `options` cannot be written, or empty:
// it is the set's folder or inside it, it holds that folder or the
// manifest. Paths are compared resolved, by the case rules of their file
// system, and the folders on their way as files, so that a link or a bind
// mount hides nothing.
std::string FolderPlaceProblem(const std::string& dir, const Options& options);

// Why the archive `file` of `options` cannot be written, or empty: it is a
// file of the set (an input or an answer of `tests`, or a name of the
// set's form), the manifest, the set's folder, or inside the folder
// package of `options`.
std::string ArchivePlaceProblem(const std::string& file, const Options& options, const std::vector<Test>& tests);

// Why what stands at `path`, a folder when `folder`, else a file, is no
// package this tool wrote, or empty. A folder package holds its index and
// nothing but what the index lists, and the folders on their way; an
// archive holds its index, which it finds through its end.
std::string NotAPackageProblem(const std::string& path, bool folder);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_PATHS_H_
