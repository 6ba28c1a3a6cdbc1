#include "platform/pump_throttle.h"

#include <gtest/gtest.h>

namespace veltrox {
namespace {

TEST(PumpThrottle, LooksAtMostEveryIntervalAndFinishesAPumpUnderWay) {
  PumpThrottle t(50);
  EXPECT_TRUE(t.mayLook(1000));  // the first pump always looks
  EXPECT_TRUE(t.mayLook(1000));  // messages were found: it reads on
  t.pumpEnded();
  EXPECT_FALSE(t.mayLook(1001));
  EXPECT_FALSE(t.mayLook(1049));
  EXPECT_TRUE(t.mayLook(1050));
  t.pumpEnded();
  // A pump that runs long (a box was open) still ends when the queue is empty.
  EXPECT_TRUE(t.mayLook(1200));
  EXPECT_TRUE(t.mayLook(5000));
  t.pumpEnded();
  EXPECT_FALSE(t.mayLook(1220));  // counted from the start of the last pump: 1200
  EXPECT_TRUE(t.mayLook(1250));
  t.pumpEnded();
  // A clock that went back (wrapped, or another source of time) never stops
  // the pumping.
  EXPECT_TRUE(t.mayLook(10));
}

}  // namespace
}  // namespace veltrox
