#include "results/results_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace veltrox {
namespace {

ResultsRoom threeSources() {
  ResultsRoom room;
  room.sourceCount = 3;
  room.wallCount = 14;
  room.obstructingCount = 2;
  room.writeSourceBlock = [](std::ostream& out, std::uint16_t index) {
    out << "Name       = s" << index << ".spk\n";
  };
  return room;
}

TEST(ResultsWriter, FileSectionPadsItsKeysAndWritesTheDayWithALeadingZero) {
  std::tm when{};
  when.tm_year = 99;
  when.tm_mon = 10;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 3;
  when.tm_sec = 9;
  std::ostringstream out;
  writeFileSection(out, "rooms/room.___", 2, "L. O.", when);
  EXPECT_EQ(out.str(),
            "[File]\n"
            "Name     = room.___\n"
            "Revision = 2\n"
            "Author   = L. O.\n"
            "Date     = Nov 05 1999\n"
            "Time     = 07:03:09\n"
            "\n");
}

TEST(ResultsWriter, ModelSectionCountsTheRoom) {
  std::ostringstream out;
  writeModelSection(out, "hall.ray", 2, threeSources());
  EXPECT_EQ(out.str(),
            "[Model]\n"
            "Name        = hall.ray\n"
            "Microphones = 2\n"
            "Sources     = 3\n"
            "Walls       = 14\n"
            "Obstructing = 2\n"
            "\n");
}

TEST(ResultsWriter, SourceSectionsAreEverySourceOrOnlyTheOneOfThisFile) {
  std::ostringstream all;
  writeSourceSections(all, threeSources(), 2, false);
  EXPECT_EQ(all.str(),
            "[Source]\nName       = s0.spk\nNumber     = 1 of 3\n\n"
            "[Source]\nName       = s1.spk\nNumber     = 2 of 3\n\n"
            "[Source]\nName       = s2.spk\nNumber     = 3 of 3\n\n");
  std::ostringstream one;
  writeSourceSections(one, threeSources(), 1, true);
  EXPECT_EQ(one.str(), "[Source]\nName       = s1.spk\nNumber     = 2 of 3\n\n");
  std::ostringstream none;
  writeSourceSections(none, threeSources(), 3, true);
  EXPECT_EQ(none.str(), "");
}

TEST(ResultsWriter, StatisticsUseSixSignificantDigits) {
  RunStatistics statistics;
  statistics.processingTime = "0:00:03";
  statistics.escaped = 5;
  statistics.edgesHit = 12;
  statistics.meanFreePath = 2.0 / 3.0;
  statistics.standardDeviation = 1234567.0;
  statistics.meanHistory = 1e9;
  std::ostringstream out;
  writeStatisticsSection(out, pyramidsPerSource(3), statistics);
  EXPECT_EQ(out.str(),
            "[Statistics]\n"
            "Pyramids traced    = 64\n"
            "Mean free path     = 0.666667 m\n"
            "Standard deviation = 1.23457e+06 m\n"
            "Mean history       = 1e+09 reflections\n"
            "Pyramids escaped   = 5\n"
            "Edges hit          = 12\n"
            "Processing time    = 0:00:03\n"
            "\n");
}

TEST(ResultsWriter, PyramidCountFollowsTheLevel) {
  EXPECT_EQ(pyramidsPerSource(0), 8);
  EXPECT_EQ(pyramidsPerSource(3), 64);
  EXPECT_EQ(pyramidsPerSource(-1), 1);
  EXPECT_EQ(pyramidsPerSource(32), 8);  // the shift count is taken modulo 32
  EXPECT_EQ(pyramidsPerSource(28), static_cast<std::int32_t>(0x80000000u));
}

TEST(ResultsWriter, BackupNameReplacesTheExtension) {
  EXPECT_EQ(backupName("room.___"), "room.bak");
  EXPECT_EQ(backupName("dir.d/room.__a"), "dir.d/room.bak");
  EXPECT_EQ(backupName("../room"), "../room.bak");
}

}  // namespace
}  // namespace veltrox
