// What an earlier run left in a set's folder, cleaned up by the next run on
// it, under the folder's lock, before it changes anything.
#ifndef TERVALO_TOOLS_PREPARE_EARLIER_RUN_H_
#define TERVALO_TOOLS_PREPARE_EARLIER_RUN_H_

#include <string>
#include <vector>

namespace prepare {

// Cleans `folder`, locked, of what an earlier run left: a killed run its
// scratch and staging folders (in the folder, or where its journal names
// them), the rows it was keeping aside and its journal, unfinished, its
// journal and the temporary files beside the manifest that the journal
// names (this user's regular files only); a run whose manifest could not
// be placed its journal. The journal's rows go to the manifest it was kept
// for, joined to what that holds (Record::PlaceManifest), or, when that
// cannot be written or, changed since that run's start, now holds another
// set's record, to a manifest of their own made new beside the journal
// (.tervalo-prepare.journal.kept-N), so that no tick is lost and the folder
// can be used again. The new files of an unfinished --force that are
// still there go to `*carried`, and stay on record in the journal, alone,
// for the batch to take over. `*cleaned` says what was
// cleaned, or is empty; `*stays` gets a message for each thing that could
// not be cleaned, or was kept so, which does not keep the batch from
// running; false with `*error` when a journal can be neither read nor
// taken for this user's, or its rows can be placed nowhere.
bool CleanUpAfterAnEarlierRun(const std::string& folder, std::string* cleaned, std::vector<std::string>* stays,
                              std::vector<std::string>* carried, std::string* error);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_EARLIER_RUN_H_
