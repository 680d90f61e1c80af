/*
 * Builds the Plan of a set from the options: slots in the order their files are made, each
 * pointing to a producer that the plan owns, and the path of the manifest to write. PlanSet
 * chooses the way by the mode and hands back a plan only when the status is 0. Slots are named
 * before PlanManifest is called, because ManifestPlaceProblem compares the manifest's name with
 * theirs.
 */
#include "tools/prepare/plan.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "generator/platform/platform.h"
#include "tools/cli/messages.h"
#include "tools/os/path.h"
#include "tools/os/program.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/prepare/producer.h"
#include "tools/prepare/source.h"

namespace fs = std::filesystem;

namespace prepare {
namespace {

// The plan owns the producer, and the slots keep the plain pointer returned here. It stays valid
// when the vector grows or the plan is moved, since only the unique_ptr moves, not the producer.
Producer* Add(Plan* plan, std::unique_ptr<Producer> producer) {
  plan->producers.push_back(std::move(producer));
  return plan->producers.back().get();
}

// The rows of the manifest to replay, each file by its tick, all checked
// before anything is written.
int PlanReplay(const Options& options, Plan* plan) {
  const ManifestRead manifest = ReadCheckedManifest(options.manifest, RulesFor(options.folder));
  if (!manifest.rows) {
    tool_cli::Error(manifest.error + (manifest.status == 2 ? "; nothing was written" : ""));
    return manifest.status;
  }
  const std::vector<ManifestRow>& rows = *manifest.rows;
  const std::string manifest_name = tool_os::PathText(tool_os::FsPath(options.manifest).filename());
  // The path is made absolute first, because a bare file name has no parent folder to compare.
  const bool in_the_folder = tool_os::SameFile(
      tool_os::PathText(tool_os::FsPath(tool_os::AbsolutePath(options.manifest)).parent_path()), options.folder);
  const NameKeys keys = NameKeys::Of(options.folder);
  // A row with the manifest's own name would overwrite the record being replayed, so all names are
  // checked before any file is built.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (in_the_folder && keys.Same(rows[i].name, manifest_name)) {
      tool_cli::Error(options.manifest + ", line " + std::to_string(manifest.lines[i]) + ": " + rows[i].name +
                      " is the manifest replayed, which no file of its set replaces; nothing was written");
      return 2;
    }
  }
  std::vector<std::string> files;
  // Every file is built in memory before a slot is added, so a bad last row still stops the replay
  // with nothing written.
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string problem;
    std::optional<std::string> file = FileOfRow(rows[i], &problem);
    if (!file) {
      tool_cli::Error(options.manifest + ", line " + std::to_string(manifest.lines[i]) + ": " + rows[i].name +
                      (problem.empty() ? " has no tick, and cannot be rebuilt" : ": " + problem) +
                      "; nothing was written");
      // An empty `problem` means the row has no tick, status 1; a row that gives a problem is
      // status 2.
      return problem.empty() ? 1 : 2;
    }
    files.push_back(std::move(*file));
  }
  Producer* recorded = Add(plan, RecordedFiles(std::move(files)));
  int number = 0;
  // Numbers follow the order of the rows, from 1, and match the order of `files` that the shared
  // producer was given; the names come from the rows, not from the pattern.
  for (const ManifestRow& row : *manifest.rows) plan->slots.push_back(Slot{++number, row.name, recorded});
  plan->lists_leftovers = false;
  return 0;
}

// The random files 1 to COUNT, and the extreme cases after them, made first
// so that the random files are made distinct from them.
int PlanRandomSet(const Options& options, Plan* plan) {
  Producer* random = nullptr;
  if (options.mode == Mode::kFromTick) {
    random = Add(plan, TickSequence(options.first_tick, options.tries));
  } else if ((random = AddGeneratorRuns(options, plan)) == nullptr) {
    return 1;
  }
  const int extremes = options.extremes ? kExtremeCount : 0;
  // The extreme cases count towards the width: COUNT 98 with three of them reaches 101, so the
  // first file is 001.in, not 01.in.
  const int width = PatternWidth(options.pattern, options.count + extremes);
  // With --from-tick the extreme cases are searched from the given tick too, so that they do not
  // depend on the clock.
  const uint32_t first_tick = options.mode == Mode::kFromTick ? options.first_tick : platform::TickCount();
  // These slots come first but carry the last numbers: COUNT 10 gives the order 11, 12, 13, 1, 2,
  // up to 10.
  for (int i = 0; i < extremes; ++i) {
    const int number = options.count + 1 + i;
    plan->slots.push_back(
        Slot{number, TestFileName(options.pattern, number, width), Add(plan, ExtremeCase(i, first_tick))});
  }
  for (int number = 1; number <= options.count; ++number) {
    plan->slots.push_back(Slot{number, TestFileName(options.pattern, number, width), random});
  }
  return PlanManifest(options, plan);
}

}  // namespace

std::string FindGenerator(const Options& options) {
  // Passing an error code selects the overloads that do not throw; a failed lookup then counts as
  // no such file, or as an empty current folder.
  std::error_code ignored;
  // A generator named by the user is not looked for elsewhere when it is unusable;
  // AddGeneratorRuns reports that through ProgramProblem.
  if (!options.generator.empty()) return tool_os::AbsolutePath(tool_os::ProgramNamed(options.generator));
  const std::string name = tool_os::ExecutableName("tervalo-gen");
  const std::string beside = tool_os::ProgramFolder();
  if (!beside.empty() && fs::is_regular_file(tool_os::FsPath(tool_os::JoinPath(beside, name)), ignored)) {
    return tool_os::JoinPath(beside, name);
  }
  return tool_os::FindOnPath(name, tool_os::PathText(fs::current_path(ignored)));
}

Producer* AddGeneratorRuns(const Options& options, Plan* plan) {
  const std::string generator = FindGenerator(options);
  if (generator.empty()) {
    tool_cli::Error("cannot find the generator " + tool_os::ExecutableName("tervalo-gen") +
                    " beside this program or on PATH (name it with --generator)");
    return nullptr;
  }
  if (const std::string problem = tool_os::ProgramProblem(generator); !problem.empty()) {
    tool_cli::Error("cannot run the generator " + generator + ": " + problem);
    return nullptr;
  }
  // Set only once the generator has been found and has passed its check, just before its producer
  // joins the plan.
  plan->runs_a_program = true;
  return Add(plan, GeneratorRuns(generator, options.tries, options.timeout));
}

// The slots of `plan` must have their names already. Without a manifest there is nothing to check,
// and `plan` is left as it was.
int PlanManifest(const Options& options, Plan* plan) {
  if (options.manifest.empty()) return 0;
  if (const std::string problem = ManifestPlaceProblem(options, *plan); !problem.empty()) {
    tool_cli::Error("the manifest " + options.manifest + " " + problem + "; nothing was written");
    return 2;
  }
  plan->manifest = tool_os::AbsolutePath(options.manifest);
  return 0;
}

int PlanManifestOfNames(const Options& options, int count, int width) {
  if (options.manifest.empty()) return 0;
  // A throwaway plan that has only names: its producers are null because the check reads nothing
  // but the slots' names, and the path it stores is dropped with it.
  Plan named;
  for (int number = 1; number <= count; ++number) {
    named.slots.push_back(Slot{number, TestFileName(options.pattern, number, width), nullptr});
  }
  return PlanManifest(options, &named);
}

bool PathsMayBeFollowed(const Options& options) {
  for (const auto& [what, path] :
       {std::pair{"the folder ", options.folder}, std::pair{"the manifest ", options.manifest}}) {
    // An empty path is passed over, as the manifest's is when none was given.
    if (const std::string problem = tool_os::PlantedLinkProblem(path); !path.empty() && !problem.empty()) {
      tool_cli::Error(what + path + " " + problem + "; nothing was written");
      return false;
    }
  }
  return true;
}

std::optional<Plan> PlanSet(const Options& options, int* status) {
  Plan plan;
  *status = options.mode == Mode::kReplay   ? PlanReplay(options, &plan)
            : options.mode == Mode::kRecipe ? PlanRecipe(options, &plan)
                                            : PlanRandomSet(options, &plan);
  // Dropping the plan also frees producers added before the failure, such as those of a random set
  // whose manifest was then refused.
  if (*status != 0) return std::nullopt;
  return plan;
}

// Names are rebuilt from the slots' numbers, so this must not be used on a replay, whose names
// come from the manifest.
void NameSlots(const Options& options, int width, Plan* plan) {
  for (Slot& slot : plan->slots) slot.name = TestFileName(options.pattern, slot.number, width);
}

std::string ManifestPlaceProblem(const Options& options, const Plan& plan) {
  const fs::path given = tool_os::FsPath(options.manifest);
  const std::string given_name = tool_os::PathText(given.filename());
  // A path that ends in a slash, like out/, has an empty file name.
  if (given_name.empty() || given_name == "." || given_name == "..") return "names a folder";
  std::error_code ignored;
  if (fs::is_directory(given, ignored)) return "is a folder";
  const NameKeys keys = NameKeys::Of(options.folder);
  // Paths are compared by their keys, so that two spellings the folder's file system takes as one
  // name are equal here too.
  const auto key = [&keys](const std::string& path) { return tool_os::FsPath(keys.Key(path)); };
  const std::string parent_text =
      tool_os::PathText(tool_os::FsPath(tool_os::AbsolutePath(options.manifest)).parent_path());
  const fs::path name = key(given_name);
  const fs::path folder = key(tool_os::ResolvedPath(options.folder));
  const fs::path parent = key(tool_os::ResolvedPath(parent_text));
  // Once both are there, the folder the manifest would be in is compared
  // by identity: a path that names a folder not yet made may still end in
  // a / or a ., or pass through a link that dangles until then.
  const bool in_the_folder = parent == folder || tool_os::SameFile(parent_text, options.folder);
  // The first name below the set's folder on the way to the manifest: the manifest's own name, or
  // for tests/a/m.txt the folder a.
  fs::path first = name;
  if (!in_the_folder) {
    if (parent / name == folder) return "is the folder of the set";
    const fs::path inside = (parent / name).lexically_relative(folder);
    // An empty result or a leading .. means that the manifest lies outside the set's folder, where
    // it can meet none of its files.
    if (inside.empty() || *inside.begin() == "..") return "";
    first = *inside.begin();
  }
  // Finding the prefix at position 0 is a test for how the name starts; it covers a folder of that
  // name as well as a file.
  if (tool_os::PathText(first).rfind(keys.Key(std::string(kOwnPrefix)), 0) == 0) {
    return "is a name tervalo-prepare uses for itself in " + options.folder;
  }
  const std::string given_key = keys.Key(given_name);
  const bool of_the_set = std::any_of(plan.slots.begin(), plan.slots.end(),
                                      [&](const Slot& slot) { return keys.Key(slot.name) == given_key; });
  // NumberInName also refuses names the pattern could give beyond COUNT: with "#.in" and COUNT 10,
  // 57.in is refused. In a folder below the set's, such a name meets no file of the set and is
  // allowed.
  if (in_the_folder && (of_the_set || NumberInName(keys.Key(options.pattern), keys.Key(given_name)))) {
    return "is a file of the set in " + options.folder;
  }
  return "";
}

}  // namespace prepare
