#include "results/sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace veltrox {
namespace {

float dB(double gain) { return static_cast<float>(std::pow(10.0, gain / 10.0)); }

struct LineCase {
  const char* line;
  const char* name;
  double delay;
  float firstGain;
  float lastGain;
};

TEST(SumList, MissingFieldsRepeatTheLastOneGiven) {
  const LineCase cases[] = {
      {"room.__a", "pre/room.__a", 0.0, 1.0f, 1.0f},
      {"3room.__a", "pre/3room.__a", 0.0, 1.0f, 1.0f},  // a name is never a number
      {"room.__a,10", "pre/room.__a", 0.010, dB(10), dB(10)},
      {"room.__a,0,-3", "pre/room.__a", 0.0, dB(-3), dB(-3)},
      {"\"my room.__a\" , 2.5 , 1,2,3,4,5,6,7,8,9,-10", "pre/my room.__a", 0.0025, dB(1), dB(-10)},
      {"room.__a,0,1,2,3,4,5,6,7,8,9,10,99", "pre/room.__a", 0.0, dB(1), dB(10)},
      {"sub\\room.__b,,", "pre/sub/room.__b", 0.0, 1.0f, 1.0f},
      {"room.__a,x,-3 dB\r", "pre/room.__a", 0.0, dB(-3), dB(-3)},
  };
  for (const LineCase& c : cases) {
    const SumEntry entry = parseSumLine(c.line, "pre/");
    EXPECT_EQ(entry.name, c.name) << c.line;
    EXPECT_DOUBLE_EQ(entry.delay, c.delay) << c.line;
    EXPECT_FLOAT_EQ(entry.gains.front(), c.firstGain) << c.line;
    EXPECT_FLOAT_EQ(entry.gains.back(), c.lastGain) << c.line;
  }
  const SumEntry gains = parseSumLine("a,0,0,1,2", "");
  EXPECT_FLOAT_EQ(gains.gains[1], dB(1));
  EXPECT_FLOAT_EQ(gains.gains[2], dB(2));
  EXPECT_FLOAT_EQ(gains.gains[9], dB(2));
}

TEST(SumList, ReadsPrefixOutputAndFilesUpToTheFirstEmptyLine) {
  std::istringstream in("\"runs/\"\r\n\"Hall Sum.ray\"\r\na.__a,0\r\nb.__b,10,-3\r\n\r\nc.__c\r\n");
  const SumList list = readSumList(in);
  EXPECT_EQ(list.prefix, "runs/");
  EXPECT_EQ(list.output, "Hall Sum.ray");
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].name, "runs/a.__a");
  EXPECT_EQ(list.entries[1].name, "runs/b.__b");
  EXPECT_FALSE(list.truncated);
}

TEST(SumList, EmptyThirdLineOrEmptyFileListsNothing) {
  std::istringstream emptyThird("dir/\nout\n   \na.__a\n");
  EXPECT_TRUE(readSumList(emptyThird).entries.empty());
  std::istringstream empty("");
  const SumList list = readSumList(empty);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.output, "");
}

TEST(SumList, LongLinesStayWholeAndOnly128FilesAreTaken) {
  const std::string longName(300, 'x');
  std::ostringstream text;
  text << "\nout\n" << longName << ",5\n";
  for (int i = 1; i < 130; ++i) text << 'f' << i << '\n';
  std::istringstream in(text.str());
  const SumList list = readSumList(in);
  ASSERT_EQ(list.entries.size(), MaxSumFiles);
  EXPECT_EQ(list.entries[0].name, longName);
  EXPECT_DOUBLE_EQ(list.entries[0].delay, 0.005);
  EXPECT_EQ(list.entries[127].name, "f127");
  EXPECT_TRUE(list.truncated);

  std::string lines = "\nout\n";
  for (int i = 0; i < 128; ++i) lines += "f\n";
  std::istringstream exact(lines);
  EXPECT_FALSE(readSumList(exact).truncated);
}

}  // namespace
}  // namespace veltrox
