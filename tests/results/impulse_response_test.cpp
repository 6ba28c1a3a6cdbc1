#include "results/impulse_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "run/library.h"
#include "settings/trace_settings.h"
#include "support/scoped_library.h"

namespace veltrox {

inline void PrintTo(const Spectrum& s, std::ostream* out) {
  s.write(*out);
}

namespace {

using testing::ScopedLibrary;

TEST(ImpulseResponse, LastClassFromTimeAndPrecision) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double time, precision;
    unsigned last;
  } cases[] = {
      {1.0, 0.001, 1000},  {100.0, 0.001, 60000}, {60.0, 0.001, 60000}, {59.9994, 0.001, 59999},
      {0.0105, 0.001, 11}, {1.0, 0.0, 0},         {1.0, -0.001, 0},     {-1.0, -0.001, 0},
      {0.0, 0.001, 0},     {-5.0, 0.001, 0},      {inf, 0.001, 60000},  {nan, 0.001, 0},
      {1.0, nan, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImpulseResponse::lastClassFor(c.time, c.precision), c.last)
        << c.time << " " << c.precision;
}

TEST(ImpulseResponse, MadeFromTheRunsTimeClasses) {
  const ImpulseResponse h(TimeClasses{2.0, 0.01});
  EXPECT_EQ(h.lastClass(), 200);
  EXPECT_EQ(h.classes().size(), 201u);
  EXPECT_EQ(h.directTime(), 0.0);
  EXPECT_EQ(h.firstTime(), 1e9);
  EXPECT_FALSE(h.directSeen());
  for (const Spectrum& s : h.classes()) EXPECT_EQ(s, Spectrum());
}

TEST(ImpulseResponse, ClassRule) {
  ImpulseResponse h(1.0, 0.001);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double t;
    std::size_t k;
  } cases[] = {{0.0, 0},    {0.0009999, 0}, {0.0015, 1},   {0.5, 500}, {0.9999, 999},
               {1.0, 1000}, {7.5, 1000},    {1e300, 1000}, {-0.25, 0}, {nan, 0}};
  for (const Case& c : cases) EXPECT_EQ(h.classOf(c.t), c.k) << c.t;
  EXPECT_TRUE(h.add(Spectrum(1.0), 3.0, 2));  // later than Time: the last class
  EXPECT_EQ(h.classes()[1000], Spectrum(1.0));
}

// The class is the quotient's, also where the time lies on a class's border
// or a unit in the last place either side of it, for every kind of
// Precision (one whose inverse is not finite too).
TEST(ImpulseResponse, ClassIsTheQuotientsClass) {
  std::uint64_t state = 12345;
  const auto draw = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) * 0x1p-53;
  };
  int differing = 0;
  for (const double precision : {0.001, 0.0001, 0.00333, 0.1, 1e-310, 3.0}) {
    const ImpulseResponse h(2.0, precision);
    const double last = h.lastClass();
    const auto quotientClass = [&](double t) -> std::size_t {
      const double q = t / precision;
      if (q >= last) return h.lastClass();
      return q >= 1.0 ? static_cast<std::size_t>(q) : 0;
    };
    for (int i = 0; i < 20000; ++i) {
      const double onBorder = std::floor(draw() * (last + 2)) * precision;
      const double t = i % 4 == 0   ? onBorder
                       : i % 4 == 1 ? std::nextafter(onBorder, 0.0)
                       : i % 4 == 2 ? std::nextafter(onBorder, 1e300)
                                    : (draw() * 1.1 - 0.05) * 2.0;
      differing += h.classOf(t) != quotientClass(t);
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(ImpulseResponse, BrokenSettingsStillGiveOneClass) {
  for (double precision : {0.0, -0.001}) {
    ImpulseResponse h(1.0, precision);
    ASSERT_EQ(h.classes().size(), 1u);
    for (double t : {0.0, 0.5, -1.0}) EXPECT_EQ(h.classOf(t), 0u);
    EXPECT_TRUE(h.add(Spectrum(1.0), 0.5, 1));
    EXPECT_EQ(h.classes()[0], Spectrum(1.0));
  }
}

TEST(ImpulseResponse, DirectSoundIsCountedOncePerSource) {
  ImpulseResponse h(1.0, 0.001);
  h.setDirect(0.02);
  EXPECT_EQ(h.firstTime(), 0.02);
  EXPECT_TRUE(h.add(Spectrum(1.0), 0.0201, 0));
  EXPECT_TRUE(h.directSeen());
  EXPECT_EQ(h.directTime(), 0.0201);
  EXPECT_FALSE(h.add(Spectrum(5.0), 0.0201, 0));
  EXPECT_TRUE(h.add(Spectrum(2.0), 0.0201, 1));  // reflections are not refused
  EXPECT_EQ(h.classes()[20], Spectrum(3.0));
  h.setDirect(0.01);  // the next source
  EXPECT_FALSE(h.directSeen());
  EXPECT_EQ(h.firstTime(), 0.01);
  EXPECT_TRUE(h.add(Spectrum(1.0), 0.011, 0));
  h.setDirect(0.5);  // a farther source leaves the earliest direct sound
  EXPECT_EQ(h.firstTime(), 0.01);
  EXPECT_EQ(h.directTime(), 0.5);
}

TEST(ImpulseResponse, ResetKeepsTheDirectTime) {
  ImpulseResponse h(0.1, 0.001);
  h.setDirect(0.03);
  h.add(Spectrum(1.0), 0.03, 0);
  h.reset();
  EXPECT_EQ(h.directTime(), 0.03);
  EXPECT_EQ(h.firstTime(), 1e9);
  EXPECT_FALSE(h.directSeen());
  EXPECT_EQ(h.classes()[30], Spectrum());
}

}  // namespace
}  // namespace veltrox
