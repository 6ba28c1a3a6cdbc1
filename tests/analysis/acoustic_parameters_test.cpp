#include "analysis/acoustic_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace veltrox {
namespace {

// An exponential decay of reverberation time T sampled in classes of width
// precision, preceded by `offset` empty classes, lasting `length` seconds.
std::vector<double> exponentialDecay(double T, double precision, double length,
                                     std::size_t offset = 0) {
  const double perClass = std::pow(10.0, -6.0 * precision / T);
  const auto count = static_cast<std::size_t>(std::lround(length / precision));
  std::vector<double> e(offset + count, 0.0);
  double level = 1.0;
  for (std::size_t j = 0; j < count; ++j, level *= perClass) e[offset + j] = level;
  return e;
}

struct DecayCase {
  double T;
  double precision;
};

class ExponentialDecay : public ::testing::TestWithParam<DecayCase> {};

TEST_P(ExponentialDecay, AllReverberationTimesEqualTheDecaysTime) {
  const DecayCase c = GetParam();
  // 3 T long: 180 dB of decay, far past the 35 dB the T30 needs.
  const std::vector<double> e = exponentialDecay(c.T, c.precision, 3 * c.T, 7);
  const AcousticParameters p = computeAcousticParameters(e, 7, c.precision, std::nullopt);
  ASSERT_TRUE(p.T20 && p.T30 && p.EDT);
  EXPECT_NEAR(*p.T20, c.T, 1e-9 * c.T);
  EXPECT_NEAR(*p.T30, c.T, 1e-9 * c.T);
  EXPECT_NEAR(*p.EDT, c.T, 1e-9 * c.T);
  EXPECT_NEAR(p.range, 0.75 * 180.0, 60.0 * c.precision / c.T + 1e-9);

  // Clarity of an exponential: the energy before the limit over what follows.
  const double tau = c.T / (6.0 * std::numbers::ln10);
  EXPECT_NEAR(*p.C80, 10.0 * std::log10(std::exp(0.080 / tau) - 1.0), 1e-6);
  EXPECT_NEAR(*p.C50, 10.0 * std::log10(std::exp(0.050 / tau) - 1.0), 1e-6);
  EXPECT_NEAR(*p.D50, 1.0 - std::exp(-0.050 / tau), 1e-9);
  // Discrete centre time of q^j: precision × q / (1 - q).
  const double q = std::pow(10.0, -6.0 * c.precision / c.T);
  EXPECT_NEAR(*p.Ts, c.precision * q / (1.0 - q), 1e-9);
  EXPECT_EQ(p.gaps & ~GapNoPower, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rooms, ExponentialDecay,
                         ::testing::Values(DecayCase{0.5, 0.001}, DecayCase{2.0, 0.001},
                                           DecayCase{1.2, 0.002}, DecayCase{0.3, 0.0005}));

TEST(DecayRange, ShortHistogramLeavesTheLongFitsOut) {
  // T = 2 s over 0.8 s: 24 dB of decay. The backward integral at 0.6 s
  // misses the energy after 0.8 s: 18 dB plus the 1.26 dB of the cut.
  const std::vector<double> e = exponentialDecay(2.0, 0.001, 0.8);
  const AcousticParameters p = computeAcousticParameters(e, 0, 0.001, std::nullopt);
  const double q = std::pow(10.0, -6.0 * 0.001 / 2.0);
  EXPECT_NEAR(p.range,
              -10.0 * std::log10((std::pow(q, 600) - std::pow(q, 800)) / (1.0 - std::pow(q, 800))),
              1e-9);
  ASSERT_TRUE(p.EDT);
  // The cut pulls the early decay down a little (0.18 dB at -10 dB).
  EXPECT_NEAR(*p.EDT, 2.0, 0.03);
  EXPECT_FALSE(p.T20);
  EXPECT_FALSE(p.T30);
  EXPECT_FALSE(p.t30Fit);
  EXPECT_EQ(p.gaps & (GapRangeT20 | GapRangeT30 | GapRangeEdt), GapRangeT20 | GapRangeT30);
}

TEST(EarlyLateSplit, KnownArrivals) {
  // Arrivals at 0, 30, 60 and 100 ms after a direct sound in class 12.
  std::vector<double> e(200, 0.0);
  e[12] = 1;
  e[42] = 1;
  e[72] = 2;
  e[112] = 1;
  const AcousticParameters p = computeAcousticParameters(e, 12, 0.001, std::nullopt);
  EXPECT_NEAR(*p.C50, 10.0 * std::log10(2.0 / 3.0), 1e-12);
  EXPECT_NEAR(*p.C80, 10.0 * std::log10(4.0 / 1.0), 1e-12);
  EXPECT_NEAR(*p.D50, 0.4, 1e-12);
  EXPECT_NEAR(*p.Ts, (0.030 + 2 * 0.060 + 0.100) / 5.0, 1e-12);
}

TEST(EarlyLateSplit, ClassStartingAtTheLimitIsLate) {
  struct Case {
    double precision;
    std::size_t lastEarly;  // classes after the origin
  };
  // 50 ms / 3 ms: the class starting at 48 ms is early, the one at 51 ms late.
  for (const Case c : {Case{0.001, 49}, Case{0.002, 24}, Case{0.003, 16}, Case{0.0001, 499}}) {
    std::vector<double> e(1000, 0.0);
    e[0] = 1;
    e[c.lastEarly] = 1;
    e[c.lastEarly + 1] = 1;
    const AcousticParameters p = computeAcousticParameters(e, 0, c.precision, std::nullopt);
    EXPECT_NEAR(*p.D50, 2.0 / 3.0, 1e-12) << c.precision;
  }
}

TEST(SingleArrival, ClarityIsInfiniteAndDecayUnknown) {
  std::vector<double> e(100, 0.0);
  e[20] = 3.5;
  const AcousticParameters p = computeAcousticParameters(e, 20, 0.001, std::nullopt);
  EXPECT_EQ(*p.C50, std::numeric_limits<double>::infinity());
  EXPECT_EQ(*p.C80, std::numeric_limits<double>::infinity());
  EXPECT_EQ(*p.D50, 1.0);
  EXPECT_EQ(*p.Ts, 0.0);
  EXPECT_EQ(p.range, 0.0);
  EXPECT_FALSE(p.EDT || p.T20 || p.T30);
  EXPECT_EQ(p.gaps,
            GapNoLate50 | GapNoLate80 | GapRangeEdt | GapRangeT20 | GapRangeT30 | GapNoPower);
}

TEST(LateOnly, ClarityIsMinusInfinity) {
  // Nothing in the first 80 ms after the origin, for example a band whose
  // direct sound a screen removed.
  std::vector<double> e(300, 0.0);
  e[150] = 1;
  const AcousticParameters p = computeAcousticParameters(e, 10, 0.001, std::nullopt);
  EXPECT_EQ(*p.C80, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*p.D50, 0.0);
  EXPECT_TRUE(p.gaps & GapNoEarly);
}

TEST(Strength, FreeFieldDistances) {
  const double power = 1e11;  // 110 dB
  for (const double r : {1.0, 5.0, 10.0, 40.0}) {
    std::vector<double> e(50, 0.0);
    e[3] = power / (4.0 * std::numbers::pi * r * r);
    const AcousticParameters p =
        computeAcousticParameters(e, 3, 0.001, freeFieldEnergyAt10m(power));
    ASSERT_TRUE(p.G);
    EXPECT_NEAR(*p.G, 20.0 * std::log10(10.0 / r), 1e-9) << r;
  }
  std::vector<double> e(10, 1.0);
  EXPECT_TRUE(computeAcousticParameters(e, 0, 0.001, 0.0).gaps & GapPowerNotPositive);
}

TEST(EmptyBand, NothingIsComputed) {
  const std::vector<double> e(100, 0.0);
  const AcousticParameters p = computeAcousticParameters(e, 0, 0.001, 1.0);
  EXPECT_EQ(p.gaps, GapNoEnergy);
  EXPECT_FALSE(p.C50 || p.C80 || p.D50 || p.Ts || p.G || p.EDT || p.T20 || p.T30);
}

}  // namespace
}  // namespace veltrox
