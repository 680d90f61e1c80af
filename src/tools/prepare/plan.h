// The plan of a set: which files it has, in the order they are made, and
// the producer of each, chosen here once from the options; and the checks
// of what the options name that come before anything is made.
#ifndef TERVALO_TOOLS_PREPARE_PLAN_H_
#define TERVALO_TOOLS_PREPARE_PLAN_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/prepare/options.h"
#include "tools/prepare/producer.h"

namespace prepare {

struct Plan {
  std::vector<std::unique_ptr<Producer>> producers;
  std::vector<Slot> slots;      // in the order they are made
  std::string manifest;         // the manifest the batch keeps, as an absolute path, or empty
  bool lists_leftovers = true;  // files of an earlier set are named at the end
  bool runs_a_program = false;  // a producer runs the generator in the scratch folder
};

// Whether the folder and the manifest the options name may be followed,
// in every mode; when not, says why: a path through a link another user
// planted in a shared folder.
bool PathsMayBeFollowed(const Options& options);

// The plan of the set the options describe, or nothing with `*status` the
// exit status when it cannot be made (its reason said): 2 for a manifest to
// replay that is damaged or a manifest path that names a file of the set's
// own; 1 for a generator or a manifest that cannot be found or read.
std::optional<Plan> PlanSet(const Options& options, int* status);

// Names the slots of the random set and its extreme cases by the options'
// pattern with numbers of `width` digits: the width of a set on record,
// which --resume keeps.
void NameSlots(const Options& options, int width, Plan* plan);

// Why the manifest the options name cannot be written where they put it,
// or empty: it is the set's folder, a file of the set, a name of
// tervalo-prepare's own in that folder or in a folder of its own there.
// Both paths are resolved first, so that no ./, .. or linked parent hides
// where the manifest would go, names are compared as the folder's file
// system compares them, and once the manifest's folder and the set's are
// there, they are compared by identity. Asked when the set is planned, and
// again once its folder is made.
std::string ManifestPlaceProblem(const Options& options, const Plan& plan);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_PLAN_H_
