// The plan of a set: which files it has, in the order they are made, and
// the producer of each, chosen here once from the options; and the checks
// of what the options name that come before anything is made.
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
  std::string manifest;         // the manifest the batch keeps, as an absolute path, or empty
  bool lists_leftovers = true;  // files of an earlier set are named at the end
  bool runs_a_program = false;  // a producer runs the generator in the scratch folder
  std::string existing_hint;    // what may be done about a file in the way
  std::string rest_hint;        // how the rest of an interrupted set is made
};

// The plan of the set the options describe, or nothing with `*status` the
// exit status when it cannot be made (its reason said): 2 for a manifest to
// replay that is damaged or a manifest path that names a file of the set's
// own, 1 for a generator or a manifest that cannot be found or read.
std::optional<Plan> PlanSet(const Options& options, int* status);

}  // namespace prepare

#endif  // TERVALO_PREPARE_PLAN_H_
