/*
 * Turns the options into a list of slots, each with a number, a file name and the producer that
 * makes it. A replay takes names and ticks from a manifest; otherwise the names come from the
 * pattern, and the files from generator runs or a sequence of ticks. The plan owns the producers,
 * and the slots only point to them.
 */
#include "prepare/plan.h"

#include <filesystem>

#include "platform/platform.h"
#include "prepare/manifest.h"
#include "prepare/producers.h"
#include "tool_cli/messages.h"
#include "tool_os/tool_os.h"

namespace fs = std::filesystem;

namespace prepare {
namespace {

// The generator the options name, or the one beside this program, or the
// one on PATH.
std::string FindGenerator(const Options& options) {
  // A generator named by the user is returned as it is, with no search and no check that it
  // exists.
  if (!options.generator.empty()) return options.generator;
  const std::string name = tool_os::ExecutableName("tervalo-gen");
  const std::string beside = tool_os::ProgramFolder();
  std::error_code ignored;
  if (!beside.empty() && fs::is_regular_file(fs::path(beside) / name, ignored)) {
    return (fs::path(beside) / name).string();
  }
  return tool_os::FindOnPath(name);
}

// The pointer stays valid when the vector grows or the plan is moved, because the producer itself
// lives on the heap. It must not outlive the plan.
Producer* Add(Plan* plan, std::unique_ptr<Producer> producer) {
  plan->producers.push_back(std::move(producer));
  return plan->producers.back().get();
}

// The rows of the manifest to replay, each file by its tick.
bool PlanReplay(const Options& options, Plan* plan) {
  std::string reason;
  const auto rows = ReadManifest(options.manifest, &reason);
  if (!rows) {
    tool_cli::Error(reason);
    return false;
  }
  std::vector<std::optional<uint32_t>> ticks;
  for (const ManifestRow& row : *rows) ticks.push_back(row.tick);
  Producer* recorded = Add(plan, RecordedTicks(std::move(ticks), options.manifest));
  int number = 0;
  // Numbers follow the order of the rows from 1, the same order in which the ticks were collected.
  for (const ManifestRow& row : *rows) plan->slots.push_back(Slot{++number, row.name, recorded});
  plan->lists_leftovers = false;
  plan->existing_hint = ")";
  return true;
}

// The random files 1 to COUNT, and the extreme cases after them, made first
// so that the random files are made distinct from them.
bool PlanRandomSet(const Options& options, Plan* plan) {
  Producer* random = nullptr;
  if (options.mode == Mode::kFromTick) {
    random = Add(plan, TickSequence(options.first_tick, options.tries));
  } else {
    const std::string generator = FindGenerator(options);
    if (generator.empty()) {
      tool_cli::Error("cannot find the generator " + tool_os::ExecutableName("tervalo-gen") +
                      " beside this program or on PATH (name it with --generator)");
      return false;
    }
    random = Add(plan, GeneratorRuns(generator, options.tries));
  }
  const int extremes = options.extremes ? kExtremeCount : 0;
  // The width covers the extreme cases too, so all names have the same number of digits: a COUNT
  // of 99 with extremes goes past 99 and names its first file 001.in with the default pattern.
  const int width = NameWidth(options.count + extremes);
  // With a given first tick the extreme cases start from it as well, and do not depend on the
  // clock.
  const uint32_t first_tick = options.mode == Mode::kFromTick ? options.first_tick : platform::TickCount();
  for (int i = 0; i < extremes; ++i) {
    // Extreme cases are numbered after the random files though their slots come first: with a
    // COUNT of 20 they start at 21.
    const int number = options.count + 1 + i;
    plan->slots.push_back(
        Slot{number, TestFileName(options.pattern, number, width), Add(plan, ExtremeCase(i, first_tick))});
  }
  for (int number = 1; number <= options.count; ++number) {
    plan->slots.push_back(Slot{number, TestFileName(options.pattern, number, width), random});
  }
  plan->manifest = options.manifest;
  // When resuming, the manifest to be written is also the one that tells of the earlier run.
  if (options.resume) plan->old_manifest = options.manifest;
  plan->existing_hint = ", --resume keeps it)";
  return true;
}

}  // namespace

std::optional<Plan> PlanSet(const Options& options) {
  Plan plan;
  const bool planned = options.mode == Mode::kReplay ? PlanReplay(options, &plan) : PlanRandomSet(options, &plan);
  if (!planned) return std::nullopt;
  return plan;
}

}  // namespace prepare
