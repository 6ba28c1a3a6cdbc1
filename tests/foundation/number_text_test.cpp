#include "foundation/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veltrox {
namespace {

TEST(NumberText, LeadingNumbers) {
  const std::pair<const char*, double> cases[] = {
      {"3", 3},
      {"  -2.5e1 s", -25},
      {"+.5", 0.5},
      {"-.5", -0.5},
      {"1 s", 1},
      {"50 %", 50},
      {"5.", 5},
      {"1e", 1},
      {"1e+2x", 100},
      {"\t7", 7},
      {"", 0},
      {"abc", 0},
      {".", 0},
      {"-", 0},
      {"inf", 0},
      {"nan", 0},
      {"0x10", 0},
      {"+-1", 0},
      {"1,5", 1},
      {"1e-400", 0},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(leadingNumber(text), value) << text;
  EXPECT_EQ(leadingNumber(nullptr), 0);
  EXPECT_EQ(leadingNumber("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(leadingNumber("-1e400 m"), -std::numeric_limits<double>::infinity());
}

TEST(NumberText, LeadingIntegersAndTruncation) {
  EXPECT_EQ(leadingInteger("42abc"), 42);
  EXPECT_EQ(leadingInteger(" -7"), -7);
  EXPECT_EQ(leadingInteger("2.9"), 2);
  EXPECT_EQ(leadingInteger("x1"), 0);
  EXPECT_EQ(leadingInteger("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(leadingInteger("-99999999999999999999999"), std::numeric_limits<std::int64_t>::min());

  EXPECT_EQ(truncateToInt32(2.9), 2);
  EXPECT_EQ(truncateToInt32(-2.9), -2);
  EXPECT_EQ(truncateToInt32(1e20), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(truncateToInt32(-1e20), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(truncateToInt32(std::nan("")), 0);
  EXPECT_EQ(truncateToUint16(-1), 65535);
  EXPECT_EQ(truncateToUint16(65537.5), 1);
  EXPECT_EQ(truncateToUint16(1e300), truncateToUint16(std::fmod(1e300, 65536.0)));
  EXPECT_EQ(truncateToUint16(2.9), 2);
  // An infinity (1e309 read from a file) has no remainder: it saturates.
  EXPECT_EQ(truncateToUint16(leadingNumber("1e309")), 65535);
  EXPECT_EQ(truncateToUint16(-HUGE_VAL), 0);
  EXPECT_EQ(truncateToUint16(NAN), 0);
}

TEST(NumberText, GeneralFormatIsPrintfsWhateverTheLocale) {
  // A locale with a decimal comma, when the machine has one, must not leak
  // into the text.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  const double values[] = {0,      1,       -1,   0.001,     343.294,   1.0 / 3.0, 1e-5,
                           123456, 1234567, 1e21, -2.5e-300, 0.0001234, 100000,    999999.5,
                           1.6,    0.4,     20.0, 349.09935, 5e-324,    1e308};
  for (double v : values) {
    char expected[400];
    std::snprintf(expected, sizeof expected, "%g", v);  // in the "C" locale here
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(formatGeneral(v), expected) << v;
    std::setlocale(LC_NUMERIC, "C");
    std::snprintf(expected, sizeof expected, "%.1f", v);
    EXPECT_EQ(formatFixed(v, 1), expected) << v;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace veltrox
