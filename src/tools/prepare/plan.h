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
  // A recipe's set: what is said after the summary (hand-made files
  // rewritten in the format), and the table of the input's classes.
  std::vector<std::string> notes;
  bool shows_classes = false;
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

// The generator the options name, or the one beside this program, or the
// one on PATH, as an absolute path; empty when none is found.
std::string FindGenerator(const Options& options);

// The producer of the generator's runs the options describe, added to
// `plan`, or null with the reason said: it cannot be found or run.
Producer* AddGeneratorRuns(const Options& options, Plan* plan);

// Puts the options' manifest in `plan` as an absolute path, once it is
// seen to be one that may be written where they put it; else 2, the
// reason said.
int PlanManifest(const Options& options, Plan* plan);

// PlanManifest for a set of `count` files named by the options' pattern
// with `width` digits, before its files are planned: a manifest that may
// not go where the options put it is a misuse, told before what the
// generator or the files in the folder would refuse.
int PlanManifestOfNames(const Options& options, int count, int width);

// The set of the options' recipe: its files numbered in its order, those
// of every item but random made now, distinct, in recipe order, and a run
// of the generator for each random file, made last. A file in the folder
// whose row on record an unchanged item made stays as it is. 0, or the
// status with its reason said: 2 for a recipe that cannot be used, 1 for a
// find that meets its limit, a random item whose files would be made again
// without --force, a generator that cannot be found; 128 + the signal
// after an interrupt.
int PlanRecipe(const Options& options, Plan* plan);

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
