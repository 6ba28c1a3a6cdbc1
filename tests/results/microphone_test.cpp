/*
 * Checks how one arrival at a receiver is spread over a histogram and four energy sums. A test
 * calls setDirect first, because hit picks the sums by the delay after the direct sound and weighs
 * the lateral ones by the angle between travel and receiver axis. Two rules for that angle are
 * covered: a horizontal one, which applies when none is set, and that of ISO 3382-1. The histogram
 * takes each accepted arrival, even one that the sums leave out.
 */
#include "results/microphone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "model/receiver.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "settings/trace_settings.h"
#include "support/allocation_counter.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"

namespace veltrox {

inline void PrintTo(const Spectrum& s, std::ostream* out) {
  s.write(*out);
}

namespace {

using testing::ScopedLibrary;

// Travel along y is at right angles to the default receiver axis x, so the lateral weight is 1.
const Ray Sideways = Ray::along({0, 1, 0}, {0, 0, 0});

TEST(Microphone, NewAndFromARay) {
  ScopedLibrary lib;
  Microphone plain(testing::libraryClasses());
  EXPECT_EQ(plain.axis, AxisX);
  EXPECT_EQ(plain.position, Origin);
  EXPECT_EQ(plain.histogram.lastClass(), 1000);
  // The direction is (0, 3, 4) with length 5, hence the axis (0, 0.6, 0.8).
  Microphone aimed(Ray::between({1, 2, 3}, {1, 5, 7}), testing::libraryClasses());
  EXPECT_EQ(aimed.position, Vector3(1, 2, 3));
  EXPECT_NEAR(aimed.axis.y, 0.6, 1e-15);
  EXPECT_NEAR(aimed.axis.z, 0.8, 1e-15);
}

struct WindowCase {
  double afterDirect;
  bool early, lateral, efficiency;
};

class LateralWindows : public ::testing::TestWithParam<WindowCase> {};

// The delays bracket the limits of the windows: the lateral sums start between 3 and 10 ms, the
// efficiency sum between 10 and 30 ms, and all end at 80 ms. The arrival time is a rounded sum, so
// 0.0799 and 0.0801 keep clear of the exact limit, which has its own test.
TEST_P(LateralWindows, SumsThatAnArrivalReaches) {
  ScopedLibrary lib;
  const WindowCase c = GetParam();
  Microphone m(testing::libraryClasses());
  m.histogram.setDirect(0.02);
  const Spectrum e(2.0);
  EXPECT_TRUE(m.hit(e, 0.02 + c.afterDirect, 1, Sideways));
  // Sideways to the axis: |sin| = 1, so every sum reached gets E itself.
  EXPECT_EQ(m.earlySum, c.early ? e : Spectrum());
  EXPECT_EQ(m.lfcSum, c.lateral ? e : Spectrum());
  EXPECT_EQ(m.lfSum, c.lateral ? e : Spectrum());
  EXPECT_EQ(m.leSum, c.efficiency ? e : Spectrum());
  EXPECT_EQ(m.histogram.classes()[m.histogram.classOf(0.02 + c.afterDirect)], e);
}

INSTANTIATE_TEST_SUITE_P(Windows, LateralWindows,
                         ::testing::Values(WindowCase{0.0, true, false, false},
                                           WindowCase{0.003, true, false, false},
                                           WindowCase{0.010, true, true, false},
                                           WindowCase{0.030, true, true, true},
                                           WindowCase{0.0799, true, true, true},
                                           WindowCase{0.0801, false, false, false}));

TEST(Microphone, MadeFromTheModelsEntity) {
  ScopedLibrary lib;
  const Microphone m(Receiver({2, 3, 1.5}, {2, 3, 9}), testing::libraryClasses());
  EXPECT_EQ(m.position, Vector3(2, 3, 1.5));
  EXPECT_EQ(m.axis, AxisZ);
  // Aimed at itself, the receiver faces along (1, 1, 0).
  const Microphone self(Receiver({2, 3, 1.5}, {2, 3, 1.5}), testing::libraryClasses());
  EXPECT_NEAR(self.axis.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(self.axis.y, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(self.axis.z, 0.0);
}

// The limit itself belongs to the window. A direct time of 0 makes the delay exactly EarlyWindow,
// with no rounding from a subtraction; the hit 0.1 ms later must leave the sum as it was.
TEST(Microphone, EightyMillisecondsIsStillEarly) {
  ScopedLibrary lib;
  Microphone m(testing::libraryClasses());
  m.histogram.setDirect(0.0);  // t - 0 is exactly the window
  m.hit(Spectrum(1.0), EarlyWindow, 1, Sideways);
  EXPECT_EQ(m.earlySum, Spectrum(1.0));
  m.hit(Spectrum(1.0), 0.0801, 1, Sideways);
  EXPECT_EQ(m.earlySum, Spectrum(1.0));
}

// In plan the axis is (1, 1) and the travel (0, 1), so |sin| is 0.7071. lfcSum gets the energy
// times |sin|, lfSum and leSum times its square, 0.5, and earlySum the energy unweighted.
TEST(Microphone, LateralWeightsFollowTheHorizontalAngle) {
  ScopedLibrary lib;
  Microphone m(Ray::along({1, 1, 5}, {0, 0, 0}),
               testing::libraryClasses());  // the vertical part of the axis is ignored
  m.histogram.setDirect(0.0);
  m.hit(Spectrum(1.0), 0.03, 1, Ray::along({0, 1, -3}, {}));  // 45 degrees in plan
  const double s = std::sqrt(0.5);
  EXPECT_FLOAT_EQ(m.earlySum[0], 1.0f);
  EXPECT_FLOAT_EQ(m.lfcSum[0], float(s));
  EXPECT_FLOAT_EQ(m.lfSum[0], 0.5f);
  EXPECT_FLOAT_EQ(m.leSum[0], 0.5f);
}

// The weighted energy is rounded to float first and then added, and the exact comparisons below
// depend on that order. The travel has cosine 0.6 to the axis, so s is about 0.8; it is computed
// from the cosine because a literal 0.8 might differ in the last bit.
TEST(Microphone, WeightedEnergyIsRoundedBeforeItIsAdded) {
  ScopedLibrary lib;
  Microphone m(testing::libraryClasses());
  m.histogram.setDirect(0.0);
  const Ray travel = Ray::along({0.6, 0.8, 0}, {});
  const Spectrum first(1.0);
  Spectrum second;
  // Sevenths that make a single rounding of E × s + sum differ from two.
  const int sevenths[BandCount] = {3, 8, 9, 10, 15, 17, 18, 19, 22, 23};
  for (int i = 0; i < BandCount; ++i) second[i] = float(sevenths[i]) / 7.0f;
  m.hit(first, 0.03, 1, travel);
  m.hit(second, 0.031, 1, travel);
  const double s = std::sqrt(1.0 - 0.6 * 0.6);
  Spectrum lateral, squared;
  for (const Spectrum& e : {first, second}) {
    Spectrum weighted = e;
    weighted.scale(s);
    lateral.add(weighted);
    // Starts again from the unweighted energy: scaling the already weighted copy by s once more
    // would round twice.
    weighted = e;
    weighted.scale(s * s);
    squared.add(weighted);
  }
  EXPECT_EQ(m.lfcSum, lateral);
  EXPECT_EQ(m.lfSum, squared);
  EXPECT_EQ(m.leSum, squared);
}

// Under the horizontal rule an arrival with no sideways part in plan is left out of the early sum
// too, not just the lateral ones. A vertical travel or a vertical axis has no direction in plan,
// so it is treated alike. hit still returns true.
TEST(Microphone, ArrivalsWithoutLateralContribution) {
  ScopedLibrary lib;
  struct Case {
    Vector3 axis, travel;
  } cases[] = {
      {{1, 0, 0}, {1, 0, 0}},   // along the axis
      {{1, 0, 0}, {-1, 0, 0}},  // against it
      {{1, 0, 0}, {0, 0, -1}},  // straight down
      {{0, 0, 1}, {0, 1, 0}},   // a vertical receiver
      {{0, 0, 1}, {0.3, 0.4, 0.1}},
  };
  for (const Case& c : cases) {
    Microphone m(Ray::along(c.axis, {}), testing::libraryClasses());
    m.histogram.setDirect(0.0);
    EXPECT_TRUE(m.hit(Spectrum(1.0), 0.03, 1, Ray::along(c.travel, {})));
    EXPECT_EQ(m.earlySum, Spectrum());
    EXPECT_EQ(m.lfcSum, Spectrum());
    EXPECT_EQ(m.leSum, Spectrum());
    EXPECT_EQ(m.histogram.classes()[30], Spectrum(1.0));  // the histogram still gets it
  }
}

TEST(Microphone, ARefusedDirectSoundAddsNothing) {
  ScopedLibrary lib;
  Microphone m(testing::libraryClasses());
  m.histogram.setDirect(0.01);
  EXPECT_TRUE(m.hit(Spectrum(1.0), 0.01, 0, Sideways));
  EXPECT_FALSE(m.hit(Spectrum(1.0), 0.01, 0, Sideways));
  EXPECT_EQ(m.earlySum, Spectrum(1.0));
  EXPECT_EQ(m.histogram.classes()[10], Spectrum(1.0));
}

TEST(Microphone, ResetClearsHistogramAndSums) {
  ScopedLibrary lib;
  Microphone m(testing::libraryClasses());
  m.histogram.setDirect(0.0);
  m.hit(Spectrum(1.0), 0.03, 1, Sideways);
  m.reset();
  EXPECT_EQ(m.earlySum, Spectrum());
  EXPECT_EQ(m.lfcSum, Spectrum());
  EXPECT_EQ(m.leSum, Spectrum());
  EXPECT_EQ(m.lfSum, Spectrum());
  EXPECT_EQ(m.histogram.classes()[30], Spectrum());
}

// The table and its microphone are built before the count is taken. The 1000 hits run from 0.01 to
// about 0.31 s with orders 0, 1 and 2 and a turning direction, so they pass in and out of the
// windows and include refused direct sounds. The final check shows that lateral sums were really
// formed.
TEST(Microphone, HitDoesNotAllocate) {
  ScopedLibrary lib;
  MicrophoneTable& table = *lib.lib().microphones;
  table.addReceiver(Ray::along({1, 0.5, 0}, {}), testing::libraryClasses());
  Microphone& m = *table.at(1);
  m.histogram.setDirect(0.01);
  const std::size_t before = testing::allocationCount();
  for (int i = 0; i < 1000; ++i)
    m.hit(Spectrum(1.0), 0.01 + i * 0.0003, std::uint16_t(i % 3),
          Ray::along({std::sin(i * 0.1), std::cos(i * 0.1), 0}, {}));
  EXPECT_EQ(testing::allocationCount(), before);
  EXPECT_TRUE(m.lfSum.anyPositive());
}

}  // namespace
}  // namespace veltrox

namespace veltrox {
namespace {

// One early arrival 30 ms after the direct sound at a receiver facing +x:
// LF and LFC of ISO 3382-1 weigh it by cos² and |cos| of its angle to the
// lateral axis, and the early sum counts every arrival.
struct IsoCase {
  // A label for failure messages; the calculation does not use it.
  const char* from;
  Vector3 travel;
  double lf, lfc;
};

class IsoLateral : public ::testing::TestWithParam<IsoCase> {};

// At 30 ms after the direct sound the arrival lies in every window, and its energy is 1, so each
// lateral sum equals the weight itself. leSum uses the same squared weight as lfSum.
TEST_P(IsoLateral, WeighsTheArrivalByItsAngleToTheLateralAxis) {
  testing::ScopedLibrary lib;
  const IsoCase c = GetParam();
  Microphone m(Ray::along(AxisX, Origin), testing::libraryClasses());
  m.setLateralRule(LateralRule::Iso3382);
  m.histogram.setDirect(0.01);
  ASSERT_TRUE(m.hit(Spectrum(1.0), 0.04, 1, unit(c.travel)));
  for (int b = 0; b < BandCount; ++b) {
    ASSERT_EQ(m.earlySum.bands[b], 1.0f);
    EXPECT_NEAR(m.lfSum.bands[b], c.lf, 1e-6) << c.from;
    EXPECT_NEAR(m.lfcSum.bands[b], c.lfc, 1e-6) << c.from;
    EXPECT_NEAR(m.leSum.bands[b], c.lf, 1e-6) << c.from;
  }
}

// For a receiver facing x the lateral axis is y, so the weight is the y part of the unit travel.
// At 45 degrees that is 0.7071, squared 0.5; from the side at 60 degrees up it is 0.5, squared
// 0.25.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, IsoLateral,
    ::testing::Values(IsoCase{"the side", {0, -1, 0}, 1.0, 1.0},
                      IsoCase{"the other side", {0, 1, 0}, 1.0, 1.0},
                      IsoCase{"the front", {-1, 0, 0}, 0.0, 0.0},
                      IsoCase{"above", {0, 0, -1}, 0.0, 0.0},
                      IsoCase{"45 degrees in plan", {-1, 1, 0}, 0.5, std::sqrt(0.5)},
                      // A steep reflection from the side: the horizontal
                      // projection alone would make it fully lateral.
                      IsoCase{"the side, 60 degrees up", {0, -0.5, -std::sqrt(0.75)}, 0.25, 0.5}));

// An axis pointing straight up leaves no horizontal lateral axis, so even the early sum stays
// empty under this rule, while the histogram still takes the energy.
TEST(IsoLateral, AReceiverFacingStraightUpFormsNoLateralSums) {
  testing::ScopedLibrary lib;
  Microphone m(Ray::along(AxisZ, Origin), testing::libraryClasses());
  m.setLateralRule(LateralRule::Iso3382);
  m.histogram.setDirect(0.01);
  ASSERT_TRUE(m.hit(Spectrum(1.0), 0.04, 1, Vector3{0, 1, 0}));
  EXPECT_EQ(m.earlySum, Spectrum());
  EXPECT_EQ(m.lfSum, Spectrum());
  EXPECT_EQ(m.histogram.classes()[m.histogram.classOf(0.04)], Spectrum(1.0));
}

TEST(IsoLateral, AnArrivalAlongTheAxisCountsInTheEarlySum) {
  // Under the horizontal rule the same arrival is left out of every sum.
  testing::ScopedLibrary lib;
  for (const LateralRule rule : {LateralRule::Iso3382, LateralRule::Horizontal}) {
    Microphone m(Ray::along(AxisX, Origin), testing::libraryClasses());
    m.setLateralRule(rule);
    m.histogram.setDirect(0.01);
    m.hit(Spectrum(1.0), 0.01, 0, AxisX);
    EXPECT_EQ(m.earlySum.bands[5], rule == LateralRule::Iso3382 ? 1.0f : 0.0f);
  }
}

}  // namespace
}  // namespace veltrox
