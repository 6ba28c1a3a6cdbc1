#include "foundation/line_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace veltrox {
namespace {

std::string unsignedText(std::uint32_t value, int width) {
  char text[64];
  return std::string(text, LineWriter(text).putUnsigned(value, width).end());
}

std::string signedText(std::int32_t value, int width) {
  char text[64];
  return std::string(text, LineWriter(text).putSigned(value, width).end());
}

std::string viaPrintf(const char* format, int width, long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, width, value);
  return text;
}

TEST(LineWriter, IntegersMatchPrintfAtEveryWidth) {
  const std::uint32_t unsignedCases[] = {
      0,     1,     9,         10,         99,
      100,   999,   1000,      9999,       10000,
      65535, 65536, 999999999, 1000000000, std::numeric_limits<std::uint32_t>::max()};
  const std::int32_t signedCases[] = {0,
                                      1,
                                      -1,
                                      9,
                                      -9,
                                      10,
                                      -10,
                                      99,
                                      -99,
                                      100,
                                      -100,
                                      65536,
                                      -65536,
                                      std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::min()};
  for (int width = 0; width <= 12; ++width) {
    for (std::uint32_t v : unsignedCases)
      EXPECT_EQ(unsignedText(v, width), viaPrintf("%*llu", width, v)) << v << " in " << width;
    for (std::int32_t v : signedCases)
      EXPECT_EQ(signedText(v, width), viaPrintf("%*lld", width, v)) << v << " in " << width;
  }
  std::mt19937 random(3);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t bits = random() >> (random() % 32);
    const int width = static_cast<int>(random() % 8);
    ASSERT_EQ(unsignedText(bits, width), viaPrintf("%*llu", width, bits));
    const auto value = static_cast<std::int32_t>(i % 2 ? bits : 0u - bits);
    ASSERT_EQ(signedText(value, width), viaPrintf("%*lld", width, value));
  }
}

TEST(LineWriter, PiecesFollowOneAnotherAndTheSizeCountsThem) {
  char text[64];
  LineWriter line(text);
  line.putUnsigned(7, 3).put(',').putSigned(-12).put(',').putGeneral(0.5).put('\n');
  EXPECT_EQ(std::string(text, line.end()), "  7,-12,0.5\n");
  EXPECT_EQ(line.size(), 12u);
}

}  // namespace
}  // namespace veltrox
