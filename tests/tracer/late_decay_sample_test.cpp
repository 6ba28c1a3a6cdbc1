#include "tracer/late_decay_sample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrox {
namespace {

// An outcome that starts with power 1 and carries `atProbe(j)` at probe j.
template <typename F>
PyramidOutcome outcome(F atProbe) {
  PyramidOutcome o;
  o.carriedAtStart = 1.0f;
  for (int j = 0; j < PyramidOutcome::ProbeCount; ++j) {
    o.carried[j] = static_cast<float>(atProbe(j));
    o.carriedSquares[j] = double(o.carried[j]) * double(o.carried[j]);
  }
  return o;
}

// Each probe 10 dB below the last: 35 dB down lies halfway from probe 3
// (30 dB) to probe 4 (40 dB).
double tenDecibelsAProbe(int j) {
  return std::pow(10.0, -(j + 1));
}

TEST(LateDecaySample, CountsThePyramidsThatCarryTheSound35DecibelsDown) {
  LateDecaySample even;
  for (int i = 0; i < 100; ++i) even.add(outcome(tenDecibelsAProbe));
  const LateDecaySample::Result r = even.result();
  ASSERT_TRUE(r.reached);
  EXPECT_NEAR(r.pyramids, 100.0, 1e-3);
  EXPECT_NEAR(r.time, 0.5 * (PyramidOutcome::probeTime(2) + PyramidOutcome::probeTime(3)), 1e-9);

  // One pyramid of a hundred keeps, from probe 3 on, a thousand times the
  // power of all the others together: the late sound rests on it alone.
  LateDecaySample lucky;
  for (int i = 0; i < 99; ++i) lucky.add(outcome(tenDecibelsAProbe));
  lucky.add(outcome(
      [](int j) { return j < 3 ? tenDecibelsAProbe(j) : 1e3 * 99 * tenDecibelsAProbe(j); }));
  const LateDecaySample::Result few = lucky.result();
  ASSERT_TRUE(few.reached);
  EXPECT_LT(few.pyramids, 1.1);
  EXPECT_GT(few.pyramids, 0.9);

  // Fifty pyramids, each halved into two that carry alike, count as a
  // hundred.
  LateDecaySample halved;
  for (int i = 0; i < 50; ++i) {
    PyramidOutcome o = outcome(tenDecibelsAProbe);
    for (double& s : o.carriedSquares) s /= 2.0;
    halved.add(o);
  }
  EXPECT_NEAR(halved.result().pyramids, 100.0, 1e-3);
}

TEST(LateDecaySample, SaysNothingWhereTheTraceEndsEarlyOrNoPowerIsShared) {
  // Traced for the first three probes only, never 35 dB down.
  LateDecaySample shortRun;
  for (int i = 0; i < 10; ++i)
    shortRun.add(outcome([](int j) { return j < 3 ? tenDecibelsAProbe(j) : 0.0; }));
  EXPECT_FALSE(shortRun.result().reached);
  // Under the literal rules no pyramid carries a share of the power.
  LateDecaySample literal;
  literal.add(PyramidOutcome{});
  EXPECT_FALSE(literal.result().reached);
}

}  // namespace
}  // namespace veltrox
