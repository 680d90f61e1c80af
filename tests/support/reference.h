// What the generator writes for a seed, computed with std::mt19937 as an
// independent reference.
#ifndef TERVALO_TESTS_SUPPORT_REFERENCE_H_
#define TERVALO_TESTS_SUPPORT_REFERENCE_H_

#include <cstdint>
#include <string>

std::string ExpectedFile(uint32_t seed);

#endif  // TERVALO_TESTS_SUPPORT_REFERENCE_H_
