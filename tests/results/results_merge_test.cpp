// Merging receiver groups: small results files made here, so that each case
// shows the one line that makes two parts belong to different runs, or the
// receiver that two parts hold or none does.
#include "results/results_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "results/results_writer.h"
#include "run/messages.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

// Describes one results file; the defaults are receivers 1 to 4 of 4. Tests change single fields,
// so that a refusal can come only from the field changed. The name is the one written in [File],
// not the name of the file on disk.
struct Made {
  unsigned first = 1;
  unsigned last = 4;
  unsigned of = 4;
  bool part = true;       // with a [Part] paragraph
  std::string receivers;  // its value, when not first-last of `of`
  std::string name = "room.__a";
  std::string time = "00:00:01";
  std::string model = "room.ray";
  std::string level = "3";
  std::string escaped = "0";
  bool ended = true;
};

// A results file of receivers first..last; each block tells its receiver.
std::string resultsText(const Made& m) {
  std::string t = "[Version]\nProgram = Veltrox Trace for Linux\nVersion = 1.6\n\n";
  t += "[File]\nName     = " + m.name + "\nRevision = 1\nAuthor   = Tester\n";
  t += "Date     = Jan 01 2027\nTime     = " + m.time + "\n\n";
  if (m.part)
    t += "[Part]\nReceivers = " +
         (m.receivers.empty() ? std::to_string(m.first) + "-" + std::to_string(m.last) + " of " +
                                    std::to_string(m.of)
                              : m.receivers) +
         "\n\n";
  t += "[Model]\nName        = " + m.model +
       "\nMicrophones = " + std::to_string(m.last - m.first + 1) + "\nSources     = 1\n\n";
  // The same time is written here and in [File], so a test that changes it changes both lines.
  t += "[Statistics]\nPyramids traced    = 64\nPyramids escaped   = " + m.escaped +
       "\nProcessing time    = " + m.time + "\n\n";
  t += "[Parameters]\nLevel          = " + m.level + "\n\n";
  // The class line holds seven times the receiver number, so a block under the wrong header would
  // show: receiver 3 has 21.
  for (unsigned i = m.first; i <= m.last; ++i)
    t += "[Microphone_" + std::to_string(i) + "]\n Position = " + std::to_string(i) +
         " 0 0 1 0 0\n Impulse response =\n " + std::to_string(i * 7) + " 0\n\n";
  if (m.ended) t += "[End]\n";
  return t;
}

// Has no [Part] paragraph and carries the name of the merge's target, so its text is what a
// complete merge of the groups must produce.
Made whole() {
  Made m;
  m.part = false;
  m.name = "out.__a";
  return m;
}

// The total stays at 4, so group(3, 4) reads "3-4 of 4" and is named room.r3-4.__a.
Made group(unsigned first, unsigned last) {
  Made m;
  m.first = first;
  m.last = last;
  m.name = "room.r" + std::to_string(first) + "-" + std::to_string(last) + ".__a";
  return m;
}

TEST(ResultsMerge, GroupsInAnyOrderGiveTheWholeFile) {
  testing::TempDir dir;
  Made slow = group(3, 4);
  slow.time = "00:00:07";
  dir.write("b", resultsText(slow));
  dir.write("a", resultsText(group(1, 2)));
  // An empty string means the merge succeeded; otherwise it returns the refusal as text. The later
  // group is named first here, yet its blocks must come last.
  ASSERT_EQ(mergeResults("out.__a", {"b", "a"}, boxDiagnostics()), "");
  Made expected = whole();
  expected.time = "00:00:07";
  // The clock lines are the merge's own; the processing time is the slowest
  // group's.
  std::string merged = dir.read("out.__a");
  const auto time = merged.find("Time     = ");
  ASSERT_NE(time, std::string::npos);
  // Key, padding and "= " take 11 characters, and the value 8 for a time or 11 for a date. The
  // search is case-sensitive, so it does not stop at "Processing time", which is left as merged
  // and compared for real.
  merged.replace(time + 11, 8, "00:00:07");
  const auto date = merged.find("Date     = ");
  merged.replace(date + 11, 11, "Jan 01 2027");
  EXPECT_EQ(merged, resultsText(expected));

  // Merging again keeps the first merge as the backup, one revision lower.
  ASSERT_EQ(mergeResults("out.__a", {"a", "b"}, boxDiagnostics()), "");
  EXPECT_NE(dir.read("out.__a").find("Revision = 2\n"), std::string::npos);
  EXPECT_NE(dir.read(backupName("out.__a")).find("Revision = 1\n"), std::string::npos);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The message is looked for as a piece of the refusal, not as the whole of it.
struct Refused {
  const char* name;
  std::vector<Made> parts;
  const char* message;
};
// GoogleTest finds this by its name and argument type, and prints the case by name instead of as
// raw bytes.
void PrintTo(const Refused& c, std::ostream* out) {
  *out << c.name;
}

// Works on a copy and takes a pointer to the member, so that a case can state its one difference
// inside the table. It fits string fields only, which is why unended() exists for the flag.
Made with(Made m, std::string Made::*field, const char* value) {
  m.*field = value;
  return m;
}

Made unended(Made m) {
  m.ended = false;
  return m;
}

class RefusedMerge : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedMerge, WritesNothing) {
  testing::TempDir dir;
  std::vector<std::string> names;
  for (const Made& m : GetParam().parts) {
    // The number is the file's place in the list, counted from 0. The expected messages quote
    // these names, so the order of the parts in a case matters.
    names.push_back("part" + std::to_string(names.size()));
    dir.write(names.back(), resultsText(m));
  }
  const std::string refusal = mergeResults("out.__a", names, boxDiagnostics());
  EXPECT_NE(refusal.find(GetParam().message), std::string::npos) << refusal;
  EXPECT_FALSE(dir.exists("out.__a"));
}

// Model, settings and statistics must agree between the parts, and receivers 1 to 4 must each be
// held once. A file without [Part] counts as holding all its receivers, so a whole file overlaps
// any group. One missing receiver and a range of them are worded differently, hence a case for
// each. "3-4" is refused because the total is not given.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMerge,
    ::testing::Values(
        Refused{"OtherModel",
                {group(1, 2), with(group(3, 4), &Made::model, "hall.ray")},
                "\"Name        = hall.ray\" where part0 has \"Name        = room.ray\""},
        Refused{"OtherSettings",
                {group(1, 2), with(group(3, 4), &Made::level, "4")},
                "is not a part of the run of part0"},
        Refused{"OtherStatistics",
                {group(1, 2), with(group(3, 4), &Made::escaped, "1")},
                "Pyramids escaped   = 1"},
        Refused{"Overlapping", {group(1, 3), group(3, 4)}, "Receiver 3 is in both part0 and part1"},
        Refused{"WholeAndGroup",
                {with(whole(), &Made::name, "room.__a"), group(2, 2)},
                "Receiver 2 is in both"},
        Refused{
            "MissingInTheMiddle", {group(1, 1), group(4, 4)}, "Receivers 2-3 of 4 are in no part"},
        Refused{"MissingAtTheEnd", {group(1, 2), group(3, 3)}, "Receiver 4 of 4 is in no part"},
        Refused{"Unfinished", {group(1, 2), unended(group(3, 4))}, "ends before its [End] line"},
        Refused{"PartOfNoReceivers",
                {group(1, 2), with(group(3, 4), &Made::receivers, "3-4")},
                "part1 has a [Part] paragraph that names no receivers: Receivers = 3-4"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrox
