// The look at the set's folder before anything runs: which files of the
// plan are there already, and what becomes of each.
#ifndef TERVALO_TOOLS_PREPARE_SURVEY_H_
#define TERVALO_TOOLS_PREPARE_SURVEY_H_

#include "tools/prepare/options.h"
#include "tools/prepare/plan.h"
#include "tools/prepare/record.h"
#include "tools/prepare/test_set.h"
#include "tools/prepare/workspace.h"

namespace prepare {

// Finds the files of `plan` that are in the folder of `workspace`. An
// existing file stops the batch, unless --force replaces it (its slot is
// marked so; one that cannot be replaced, as a file another program holds
// open on Windows, stops it all the same) or --resume keeps it: a valid
// file that fits its slot and repeats no other joins `set`, with the tick
// `record` knows for it, and `record` gets its row. False, with the reason
// said, when the batch must stop.
bool SurveyFolder(const Options& options, const Workspace& workspace, Plan* plan, Record* record, TestSet* set);

// With the survey done: a slot whose one possible file a kept file of
// `set` holds already, an extreme case of N = 1, is left out before
// anything is made, and the slots after it, none of them kept, take the
// numbers one lower, each with the name and the file there that the slot
// before it had, so that the set has no gap; a warning names each.
void LeaveOutRepeats(const Options& options, const Workspace& workspace, const TestSet& set, Plan* plan);

// Says which files have the form of the set's names but are none of its
// slots': what an earlier, larger or differently numbered set left behind.
void ListLeftovers(const Options& options, const Plan& plan);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_SURVEY_H_
