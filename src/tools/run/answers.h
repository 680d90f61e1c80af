// Making the answers: one solution run on every test, and each output that
// passes the check (the run ended with status 0 within its limits and left
// its output) placed beside its input as the test's answer, as the tools
// place a file: written whole under a temporary name, then moved into
// place. An answer that is already there and the same is left untouched;
// one that differs is replaced only with --force. With a manifest, its rows
// record each answer's name and digest and its input's, written before
// the answers are placed, over the manifest as it is then, under the lock
// that tervalo-prepare holds to replace it (its comments and columns of
// other names kept).
#ifndef TERVALO_TOOLS_RUN_ANSWERS_H_
#define TERVALO_TOOLS_RUN_ANSWERS_H_

#include "tools/run/options.h"
#include "tools/run/run_folders.h"
#include "tools/run/runner.h"
#include "tools/run/test_list.h"

namespace run {

// The temporary answers in a set's folder begin so; what a killed run
// left is removed by the next, under the folder's lock.
inline constexpr const char* kPartialAnswerPrefix = ".tervalo-run-answer-";

// Runs the solution of `options` (an absolute path) on every test of
// `list` and places its answers; the caller holds the set's folder lock.
// Says what it did on standard error; gives the status: 0 when every test
// has its answer, 1 when a run failed, an answer differs without --force,
// a run changed the set or a file cannot be placed, 128 + the signal after
// an interrupt (nothing placed).
int MakeAnswers(const Options& options, const TestList& list, Runner& runner, RunFolders& folders);

// Removes what a killed run of MakeAnswers left in `folder`: the files of
// this user's whose names begin with kPartialAnswerPrefix.
void RemovePartialAnswers(const std::string& folder);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_ANSWERS_H_
