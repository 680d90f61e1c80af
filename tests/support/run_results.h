// Results of a judging made up for the tests of what tervalo-run shows:
// the same on every build, so that the page of its report can be compared
// byte for byte with the one in tests/run/.
#ifndef TERVALO_TESTS_SUPPORT_RUN_RESULTS_H_
#define TERVALO_TESTS_SUPPORT_RUN_RESULTS_H_

#include <cstddef>

#include "tools/run/results.h"

// `tests` tests and `solutions` solutions: the first accepted everywhere,
// each other one failing with a verdict of its own on some tests, every
// verdict among them, with notes and times; test 1 in the group "sample".
run::Results FixedResults(size_t tests, size_t solutions);

#endif  // TERVALO_TESTS_SUPPORT_RUN_RESULTS_H_
