#include "foundation/general_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace veltrox {
namespace {

std::string viaPrintf(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string viaFormatGeneral(double value) {
  char text[GeneralNumberSize];
  return std::string(text, printGeneral(text, value));
}

TEST(GeneralNumber, MatchesPrintfOnTheBoundaries) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.5,
                          1e-5,
                          0.0001,
                          0.00001,
                          123456.0,
                          1234567.0,
                          999999.5,
                          9999995.0,
                          1e9,
                          1e-9,
                          1.5e-45,
                          3.4e38,
                          0.1,
                          2.0 / 3.0,
                          -999.9,
                          0.0145773,
                          100000.0,
                          1e+100,
                          5e-324,
                          1e308,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double value : cases) EXPECT_EQ(viaFormatGeneral(value), viaPrintf(value)) << value;
}

TEST(GeneralNumber, MatchesPrintfOnBandEnergies) {
  // Class values are floats spread over many decades.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> exponent(-40.0, 38.0);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const float value = static_cast<float>(mantissa(random) * std::pow(10.0, exponent(random)));
    ASSERT_EQ(viaFormatGeneral(value), viaPrintf(value)) << value;
  }
}

TEST(GeneralNumber, MatchesPrintfNearHalfwayPointsAndPowersOfTen) {
  // Six-digit decimals and the halfway points between them, the doubles
  // either side of each, in every decade the quick rounding covers and
  // beyond it; and random doubles of full precision.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> decade(-45, 40);
  std::uniform_int_distribution<int> digits(100000, 999999);
  for (int i = 0; i < 300000; ++i) {
    const double base = std::pow(10.0, decade(random) - 5);
    const double exact = (digits(random) + (i % 2 ? 0.5 : 0.0)) * base;
    for (double v : {exact, std::nextafter(exact, 0.0), std::nextafter(exact, 1e300), -exact})
      ASSERT_EQ(viaFormatGeneral(v), viaPrintf(v)) << v;
  }
  for (int e = -40; e <= 40; ++e) {
    const double p = std::pow(10.0, e);
    for (double v :
         {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p * 0.9999995, p * 0.99999949999})
      ASSERT_EQ(viaFormatGeneral(v), viaPrintf(v)) << v;
  }
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 300000; ++i) {
    double v;
    const std::uint64_t b = bits(random);
    std::memcpy(&v, &b, sizeof v);
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(viaFormatGeneral(v), viaPrintf(v)) << v;
  }
}

}  // namespace
}  // namespace veltrox
