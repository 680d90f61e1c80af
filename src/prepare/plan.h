// The plan of a set: which files it has, in the order they are made, and
// the producer of each, chosen here once from the options.
#ifndef TERVALO_PREPARE_PLAN_H_
#define TERVALO_PREPARE_PLAN_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prepare/options.h"
#include "prepare/producer.h"

namespace prepare {

struct Plan {
  std::vector<std::unique_ptr<Producer>> producers;
  std::vector<Slot> slots;      // in the order they are made
  std::string manifest;         // the manifest to write, or empty
  std::string old_manifest;     // where the ticks of kept files are read, or empty
  bool lists_leftovers = true;  // files of an earlier set are named at the end
  std::string existing_hint;    // what may be done about a file in the way
};

// The plan of the set the options describe, or nothing when it cannot be
// made; the reason is said.
std::optional<Plan> PlanSet(const Options& options);

}  // namespace prepare

#endif  // TERVALO_PREPARE_PLAN_H_
