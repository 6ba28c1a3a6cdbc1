#include "acoustics/band_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <numbers>
#include <sstream>
#include <vector>

#include "acoustics/air_absorption.h"
#include "acoustics/air_steps.h"
#include "acoustics/kept_shares.h"
#include "foundation/geometry.h"

namespace veltrox {

inline void PrintTo(const Spectrum& s, std::ostream* out) {
  s.write(*out);
}

namespace {

// A locale that writes decimal commas, as many users' locales do.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

Spectrum ramp() {
  Spectrum s;
  for (int i = 0; i < BandCount; ++i) s[i] = float(i + 1);
  return s;
}

TEST(Spectrum, IsTenFloatsCopiedByValue) {
  static_assert(sizeof(Spectrum) == 10 * sizeof(float));
  Spectrum a(2.0);
  Spectrum b = a;
  b[3] = 7.0f;
  EXPECT_EQ(a[3], 2.0f);
  EXPECT_EQ(b[3], 7.0f);
}

TEST(Spectrum, ValueOfTheExtendedIndices) {
  const Spectrum ones(1.0);
  EXPECT_DOUBLE_EQ(ones.value(10), 10.0);
  EXPECT_NEAR(ones.value(11), 5.216, 0.001);
  EXPECT_DOUBLE_EQ(ones.value(12), ones.value(11));
  EXPECT_DOUBLE_EQ(ramp().value(4), 5.0);
  EXPECT_DOUBLE_EQ(ramp().value(-1), 0.0);
  Spectrum k;
  k[5] = 1.0f;  // 1 kHz has no A-weighting correction
  EXPECT_DOUBLE_EQ(k.aWeightedTotal(), 1.0);
}

TEST(Spectrum, Labels) {
  const char* expected[] = {"31.5Hz", "63Hz", "125Hz", "250Hz", "500Hz", "1KHz",
                            "2KHz",   "4KHz", "8KHz",  "16KHz", "L",     "A"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(bandLabelHz(i), expected[i]) << i;
  EXPECT_STREQ(bandLabelHz(40), "A");
  EXPECT_STREQ(bandLabel(0), "31.5");
  EXPECT_STREQ(bandLabel(9), "16K");
  EXPECT_STREQ(bandLabel(10), "L");
  EXPECT_STREQ(bandLabel(-1), "");
  EXPECT_DOUBLE_EQ(bandFrequency(9), 16000.0);
}

TEST(Spectrum, ArithmeticBandByBand) {
  Spectrum s = ramp();
  s.add(Spectrum(1.0));
  EXPECT_EQ(s[0], 2.0f);
  s.scale(0.5);
  EXPECT_EQ(s[9], 5.5f);
  s.divide(2.0);
  EXPECT_EQ(s[9], 2.75f);
  EXPECT_DOUBLE_EQ(Spectrum(0.5).total(), 5.0);
  EXPECT_FALSE(Spectrum().anyPositive());
  Spectrum neg(-1.0);
  EXPECT_FALSE(neg.anyPositive());
  neg[7] = 1e-30f;
  EXPECT_TRUE(neg.anyPositive());
}

TEST(Spectrum, DivideBandsSkipsZeroAndNegativeDivisors) {
  Spectrum s(6.0);
  Spectrum d(2.0);
  d[1] = 0.0f;
  d[2] = -3.0f;
  s.divideBands(d);
  EXPECT_EQ(s[0], 3.0f);
  EXPECT_EQ(s[1], 6.0f);
  EXPECT_EQ(s[2], 6.0f);
}

struct BandCase {
  float energy;
  float coefficient;
  float expected;
};

class TransmissionLoss : public ::testing::TestWithParam<BandCase> {};
TEST_P(TransmissionLoss, OneBand) {
  const BandCase c = GetParam();
  Spectrum s(c.energy);
  s.applyTransmissionLoss(Spectrum(c.coefficient));
  EXPECT_FLOAT_EQ(s[4], c.expected);
}
INSTANTIATE_TEST_SUITE_P(Bands, TransmissionLoss,
                         ::testing::Values(BandCase{1.0f, 999.9f, 0.0f},
                                           BandCase{1.0f, 5000.0f, 0.0f},
                                           BandCase{1.0f, 0.0f, 1.0f}, BandCase{1.0f, 10.0f, 0.1f},
                                           BandCase{5.0f, 30.0f, 0.005f},
                                           BandCase{0.0f, -10.0f, 0.0f},
                                           BandCase{-2.0f, 0.0f, 0.0f}));

class Absorption : public ::testing::TestWithParam<BandCase> {};
TEST_P(Absorption, OneBand) {
  const BandCase c = GetParam();
  Spectrum s(c.energy);
  s.applyAbsorption(Spectrum(c.coefficient));
  EXPECT_FLOAT_EQ(s[4], c.expected);
}
INSTANTIATE_TEST_SUITE_P(Bands, Absorption,
                         ::testing::Values(BandCase{2.0f, 0.0f, 2.0f}, BandCase{2.0f, 0.25f, 1.5f},
                                           BandCase{2.0f, 1.0f, 0.0f}, BandCase{2.0f, 1.5f, 0.0f},
                                           BandCase{2.0f, -0.5f, 3.0f}));

TEST(Spectrum, KeptSharesAbsorbAsTheAbsorptionDoes) {
  // Every band its own energy and coefficient, among them one that keeps
  // all, one that keeps nothing, one beyond and one that adds energy.
  Spectrum alpha;
  Spectrum energy;
  const float coefficients[BandCount] = {0.0f, 1.0f, 1.5f,  -0.5f, 0.1f,
                                         0.3f, 0.7f, 0.99f, 1e-7f, 0.45f};
  for (int i = 0; i < BandCount; ++i) {
    alpha.bands[i] = coefficients[i];
    energy.bands[i] = 1.0f / float(3 + i);
  }
  Spectrum expected = energy;
  expected.applyAbsorption(alpha);
  Spectrum kept = energy;
  KeptShares(alpha).applyTo(kept);
  EXPECT_EQ(std::memcmp(&kept, &expected, sizeof kept), 0) << ::testing::PrintToString(kept);
}

TEST(Spectrum, ApplyFactorOnlyForReceiversOutsideThePyramid) {
  Spectrum diffuse(0.25);
  Spectrum inside(4.0);
  inside.applyFactor(diffuse, true);
  EXPECT_EQ(inside, Spectrum(4.0));
  Spectrum outside(4.0);
  outside.applyFactor(diffuse, false);
  EXPECT_EQ(outside, Spectrum(1.0));
}

// The attenuations take what they depend on: no library, folder or
// parameter file is needed.
TEST(Spectrum, DistanceAttenuation) {
  const Spectrum e(1.0);
  const Spectrum at1 = e.distanceAttenuated(1.0, 50.0);
  EXPECT_NEAR(at1[0], 1.0 / (4 * std::numbers::pi), 1e-7);
  const Spectrum at10 = e.distanceAttenuated(10.0, 50.0);
  const double spreading = 4 * std::numbers::pi * 100.0;
  EXPECT_NEAR(at10[9] * spreading, std::pow(10.0, -1.7e-9 * 16000.0 * 16000.0 * 10.0 / 50.0), 1e-6);
  EXPECT_NEAR(at10[9] * spreading, 0.818, 0.001);
  EXPECT_EQ(e, Spectrum(1.0));  // the input is not changed
  // Drier air absorbs more.
  EXPECT_LT(e.distanceAttenuated(10.0, 10.0)[9], at10[9]);
}

TEST(Spectrum, DistanceAttenuationStaysFiniteAtTheSource) {
  const Spectrum e(1e11);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double r : {0.0, -1.0, 1e-9, nan}) {
    const Spectrum out = e.distanceAttenuated(r, 50.0);
    for (int i = 0; i < BandCount; ++i) EXPECT_TRUE(std::isfinite(out[i])) << r;
    EXPECT_EQ(out, e.distanceAttenuated(Tolerance, 50.0)) << r;
  }
  // A broken humidity does not divide by zero either.
  EXPECT_TRUE(std::isfinite(e.distanceAttenuated(3.0, 0.0)[9]));
}

// The attenuations are the plain formulas with the library's exp to the last
// bit, over energies from zero through subnormal floats to huge ones, and
// paths short and long enough for the air to take everything.
TEST(Spectrum, AttenuationsRoundAsThePlainFormulas) {
  std::uint64_t state = 12345;
  const auto draw = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) * 0x1p-53;
  };
  const AirAttenuation airs[] = {AirAttenuation::iso9613(20.0, 50.0),
                                 AirAttenuation::iso9613(-10.0, 10.0),
                                 AirAttenuation::iso9613(35.0, 95.0)};
  const BandTables& t = bandTables();
  int differing = 0;
  for (int n = 0; n < 20000; ++n) {
    Spectrum e, w;
    for (int i = 0; i < BandCount; ++i) {
      const double kind = draw();
      e[i] = kind < 0.05   ? 0.0f
             : kind < 0.1  ? float(draw() * 1e-40)
             : kind < 0.15 ? -float(draw())
                           : float(std::pow(10.0, 40.0 * draw() - 20.0));
      w[i] = draw() < 0.1 ? 0.0f : float(draw());
    }
    const double path = std::pow(10.0, 6.0 * draw() - 2.0);
    const double factor = std::pow(10.0, 8.0 * draw() - 4.0);
    const AirAttenuation& air = airs[n % 3];
    const Spectrum travelled = e.travelled(w, factor, path, air);
    const double humidity = 5.0 + 95.0 * draw();
    const Spectrum attenuated = e.distanceAttenuated(path, humidity);
    const double k = t.airConstant * path / humidity;
    const double spreading = 4.0 * std::numbers::pi * path * path;
    for (int i = 0; i < BandCount; ++i) {
      const float plainTravelled = static_cast<float>(double(e[i]) * double(w[i]) * factor *
                                                      std::exp(-air.perMetre[i] * path));
      const float plainAttenuated =
          static_cast<float>(double(e[i]) * std::exp(-k * t.frequencySquared[i]) / spreading);
      differing += std::memcmp(&travelled.bands[i], &plainTravelled, sizeof(float)) != 0;
      differing += std::memcmp(&attenuated.bands[i], &plainAttenuated, sizeof(float)) != 0;
    }
  }
  EXPECT_EQ(differing, 0);
}

// The receivers of a segment side by side give what each alone gives, to the
// bit, with and without the air's steps: across the passes of the batch, for
// factors and paths from zero to huge, distances beyond the steps, bands
// that carry nothing (or none such), and paths no air formula takes
// (negative, infinite, NaN).
TEST(Spectrum, TravelledForManyIsTravelledForEach) {
  std::uint64_t state = 987654321;
  const auto draw = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) * 0x1p-53;
  };
  const AirAttenuation air = AirAttenuation::iso9613(20.0, 50.0);
  int differing = 0;
  for (const bool someCarryNothing : {true, false})
    for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{65},
                              std::size_t{150}, std::size_t{20000}}) {
      Spectrum e, w;
      for (int i = 0; i < BandCount; ++i) {
        const bool nothing = someCarryNothing && (i == 3 || i == 5);
        e[i] = nothing && i == 3 ? 0.0f
               : i == 4          ? float(draw() * 1e-40)
                                 : float(std::pow(10.0, 8.0 * draw()));
        w[i] = nothing && i == 5 ? 0.0f : float(0.01 + draw());
      }
      // The way so far, and each receiver's distance from where it rains.
      const double start = count == 3 ? 0.0 : std::pow(10.0, 5.0 * draw() - 1.0);
      std::vector<double> factor(count), path(count), distance(count);
      for (std::size_t k = 0; k < count; ++k) {
        const double kind = draw();
        factor[k] = kind < 0.05 ? 0.0 : std::pow(10.0, 8.0 * draw() - 6.0);
        distance[k] = kind < 0.1    ? 0.0
                      : kind < 0.12 ? -1.0 - start
                      : kind < 0.14 ? std::numeric_limits<double>::infinity()
                      : kind < 0.16 ? std::numeric_limits<double>::quiet_NaN()
                      : kind < 0.2  ? 40.0 + 100.0 * draw()
                                    : 40.0 * draw();
        path[k] = start + distance[k];
      }
      const AirSteps steps = AirSteps::over(air, 40.0);
      ASSERT_GT(steps.count, 0u);
      std::vector<Spectrum> many(count), stepped(count);
      e.travelledMany(w, factor.data(), path.data(), count, air, many.data());
      e.travelledMany(w, factor.data(), path.data(), distance.data(), start, count, air, steps,
                      stepped.data());
      for (std::size_t k = 0; k < count; ++k) {
        const Spectrum one = e.travelled(w, factor[k], path[k], air);
        differing += std::memcmp(&one, &many[k], sizeof(Spectrum)) != 0;
        differing += std::memcmp(&one, &stepped[k], sizeof(Spectrum)) != 0;
      }
    }
  EXPECT_EQ(differing, 0);
}

TEST(Spectrum, BarrierAttenuationIsTheScreenFormula) {
  const double cs = 343.0;
  const Spectrum e(1.0);
  const Spectrum out = e.barrierAttenuated(3.0, 4.0, 6.5, cs);
  for (int i = 0; i < BandCount; ++i) {
    const double x = 4 * std::numbers::pi * 0.5 * BandFrequencies[i] / cs;
    const double th = std::tanh(std::sqrt(x));
    EXPECT_NEAR(out[i], th * th / (std::sqrt(10.0) * x), 1e-7) << i;
  }
  // Insertion loss 5 + 20 log10(sqrt(2 pi N) / tanh sqrt(2 pi N)) at 1 kHz.
  const double n = 2 * 0.5 * 1000.0 / cs;
  const double root = std::sqrt(2 * std::numbers::pi * n);
  EXPECT_NEAR(-10 * std::log10(out[5]), 5 + 20 * std::log10(root / std::tanh(root)), 1e-4);
}

TEST(Spectrum, BarrierAttenuationTendsToFiveDecibelsAtZeroDetour) {
  const Spectrum e(1.0);
  const float limit = float(1.0 / std::sqrt(10.0));
  for (double c : {7.0, 8.0}) {  // detour 0 and -1
    const Spectrum out = e.barrierAttenuated(3.0, 4.0, c, 343.0);
    for (int i = 0; i < BandCount; ++i) EXPECT_FLOAT_EQ(out[i], limit);
  }
  const Spectrum nearly = e.barrierAttenuated(3.0, 4.0, 7.0 - 1e-12, 343.0);
  EXPECT_NEAR(nearly[0], limit, 1e-6);
  EXPECT_NEAR(nearly[9], limit, 1e-6);
}

TEST(Spectrum, WriteUsesSixDigitsWhateverTheLocale) {
  std::ostringstream zero;
  Spectrum().write(zero);
  EXPECT_EQ(zero.str(), " 0 0 0 0 0 0 0 0 0 0");
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new CommaDecimals));
  Spectrum s(0.5);
  s[1] = 0.25f;
  s[2] = 1.0f / 3.0f;
  s[3] = 1234567.0f;
  s[4] = 1e-5f;
  s[5] = 1e11f;
  s.write(out);
  EXPECT_EQ(out.str(), " 0.5 0.25 0.333333 1.23457e+06 1e-05 1e+11 0.5 0.5 0.5 0.5");
}

TEST(Spectrum, ReadAndReadAdd) {
  std::istringstream in(" 1 2 3 4 5 6 7 8 9 10\n0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5");
  in.imbue(std::locale::classic());
  Spectrum s;
  s.read(in);
  EXPECT_EQ(s, ramp());
  s.readAdd(in);
  EXPECT_EQ(s[0], 1.5f);
  EXPECT_EQ(s[9], 10.5f);
  EXPECT_FALSE(in.fail());
}

TEST(Spectrum, ReadStopsAtTheFirstBadNumber) {
  std::istringstream in("4 5 x 7");
  Spectrum s(9.0);
  s.read(in);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(s[0], 4.0f);
  EXPECT_EQ(s[1], 5.0f);
  EXPECT_EQ(s[2], 9.0f);
  EXPECT_EQ(s[3], 9.0f);
  std::istringstream more("1 1");
  Spectrum t(2.0);
  t.readAdd(more);
  EXPECT_EQ(t[1], 3.0f);
  EXPECT_EQ(t[2], 2.0f);
  EXPECT_TRUE(more.fail());
}

TEST(Spectrum, Parse) {
  struct Case {
    const char* text;
    int converted;
    float band0, band2, band3;
  } cases[] = {
      {"1 2 3", 3, 1, 3, 9},   {"  0.5\t-2 +3e1 4 5 6 7 8 9 10 11", 10, 0.5f, 30, 4},
      {"1,2 3", 1, 1, 9, 9},  // a comma ends the scan: the next field begins
      {"", 0, 9, 9, 9},        {"abc 1", 0, 9, 9, 9},
      {"1 2 x 4", 2, 1, 9, 9}, {"1e60 1 -1e60", 3, HUGE_VALF, -HUGE_VALF, 9},
      {"1e-60", 1, 0, 9, 9},
  };
  for (const Case& c : cases) {
    Spectrum s(9.0);
    EXPECT_EQ(s.parse(c.text), c.converted) << c.text;
    EXPECT_EQ(s[0], c.band0) << c.text;
    EXPECT_EQ(s[2], c.band2) << c.text;
    EXPECT_EQ(s[3], c.band3) << c.text;
  }
}

}  // namespace
}  // namespace veltrox
