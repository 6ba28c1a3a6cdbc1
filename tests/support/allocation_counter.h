// Counts every heap allocation of the test program that links it, so that a
// test can show that an operation on a hot path makes none:
//   const auto before = testing::allocationCount();
//   ... operation ...
//   EXPECT_EQ(testing::allocationCount(), before);
#pragma once

#include <cstddef>

namespace veltrox::testing {

std::size_t allocationCount();

}  // namespace veltrox::testing
