#include "run/trace_driver.h"

#include <gtest/gtest.h>

#include "foundation/geometry.h"

namespace veltrox {
namespace {

TEST(TraceDriverStatistics, FreePathAndHistoryFromTheSums) {
  struct Case {
    PathSums sums;
    double mean;
    double deviation;
    double history;
  };
  const Case cases[] = {
      // No reflection counted (History 0, or every pyramid escaped at once).
      {{50.0, 400.0, 0.0, 8.0}, NotFound, 0.0, 0.0},
      // Segments of 3 and 5 m: mean 4, deviation 1.
      {{8.0, 34.0, 2.0, 1.0}, 4.0, 1.0, 2.0},
      // Equal segments whose rounding leaves the variance a hair below 0.
      {{0.3, 0.030000000000000002 - 1e-17, 3.0, 3.0}, 0.1, 0.0, 1.0},
      // One results file for three sources of eight pyramids each.
      {{240.0, 2400.0, 48.0, 24.0}, 5.0, 5.0, 2.0},
      {{}, NotFound, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const FreePath path = freePath(c.sums);
    EXPECT_DOUBLE_EQ(path.mean, c.mean);
    EXPECT_NEAR(path.deviation, c.deviation, 1e-7);
    EXPECT_DOUBLE_EQ(meanHistory(c.sums), c.history);
  }
}

}  // namespace
}  // namespace veltrox
