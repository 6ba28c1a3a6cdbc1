/*
 * Checks the results file from its single sections up to a complete traced room. The section
 * writers are called on a string stream and compared letter by letter, while writeResults is run
 * in a temporary folder and its file is read back as text, through ParameterFile or through
 * sumResults. TinyRun supplies the settings, two receivers and the statistics for most of the
 * whole-file tests. writeResults returns 1 or 0 and reports trouble in windows.boxes, and the
 * file's name follows from ModelFile and SaveAll, so those are set before the call.
 */
#include "results/results_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>

#include "acoustics/sound_source.h"
#include "acoustics/speaker_data.h"
#include "foundation/parameter_file.h"
#include "results/microphone_table.h"
#include "results/sum.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"
#include "tracer/pyramid_generator.h"
#include "tracer/room_text.h"
#include "tracer/traced_room.h"

namespace veltrox {
namespace {

// The source block is written through a callback, so no speaker data is needed here. Its index
// counts from 0, which the name s0.spk makes visible beside "1 of 3".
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
  // std::tm counts years from 1900 and months from 0, so 99 and 10 mean November 1999; the day
  // counts from 1.
  when.tm_year = 99;
  when.tm_mon = 10;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 3;
  when.tm_sec = 9;
  std::ostringstream out;
  // Only the file name goes into the section; the folder in front of it is dropped.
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

// Without the last flag the index plays no part and all sources are written. With it only the
// source at that index is written, and an index past the last, here 3 of 0 to 2, writes nothing.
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

// Trailing zeros are dropped, and large values change to exponent form: 1234567 becomes
// 1.23457e+06. The lines come in the order of the file, whatever the order of the assignments.
TEST(ResultsWriter, StatisticsUseSixSignificantDigits) {
  RunStatistics statistics;
  statistics.processingTime = "0:00:03";
  statistics.escaped = 5;
  statistics.edgesHit = 12;
  statistics.meanFreePath = 2.0 / 3.0;
  statistics.standardDeviation = 1234567.0;
  statistics.meanHistory = 1e9;
  statistics.pyramidsTraced = 64;
  std::ostringstream out;
  writeStatisticsSection(out, statistics);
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

TEST(ResultsWriter, EachSourceHasABackupOfItsOwn) {
  // Only the extension ___ is replaced by bak. Any other name gets .bak added behind it, since
  // room.__a and room.__b would otherwise share one backup.
  EXPECT_EQ(backupName("room.___"), "room.bak");
  EXPECT_EQ(backupName("dir.d/room.__a"), "dir.d/room.__a.bak");
  // Source 37's tag: its backup is not the one-file layout's.
  EXPECT_EQ(backupName("room._ak"), "room._ak.bak");
  EXPECT_EQ(backupName("../room"), "../room.bak");
}

// A run of a tiny room: two receivers that were hit, Time and Precision
// giving a few classes.
struct TinyRun : testing::ScopedLibrary {
  TinyRun() {
    TraceSettings& settings = *lib().settings;
    settings.ModelFile = "room.ray";
    settings.SaveAll = 0;
    // 5 ms in steps of 1 ms gives the classes 0 to 5. Both values must be set before the receivers
    // are added, because libraryClasses() supplies their classes then.
    settings.Time = 0.005;
    settings.Precision = 0.001;
    settings.Format = 1.2f;
    settings.Level = 1;
    MicrophoneTable& table = *lib().microphones;
    table.addReceiver(Ray::between({1, 1, 1}, {2, 1, 1}), testing::libraryClasses());
    table.addReceiver(Ray::between({3, 1, 1}, {3, 2, 1}), testing::libraryClasses());
    Spectrum e(0.5);
    for (std::uint32_t i = 1; i <= 2; ++i) {
      Microphone& m = *table.at(i);
      // The direct times differ, 1 ms and 2 ms, so that the two blocks can be told apart in the
      // file.
      m.histogram.setDirect(0.001 * i);
      m.hit(e, 0.001 * i, 0, Ray::between({0, 0, 1}, {1, 1, 1}));
      // The time is counted from zero, not from the direct sound, so 3.5 ms falls in class 3 for
      // both receivers.
      m.hit(e, 0.0035, 1, Ray::between({0, 0, 1}, {0, 1, 1}));
    }
    statistics.pyramidsTraced = 16;  // Level 1
    statistics.processingTime = "0:00:01";
    statistics.escaped = 3;
    statistics.edgesHit = 1;
    statistics.meanFreePath = 2.5;
    statistics.standardDeviation = 0.75;
    statistics.meanHistory = 4;
    windows.boxes.clear();  // those of the attach
  }
  RunStatistics statistics;
  ResultsRoom room = threeSources();
};

// Whole lines can be compared exactly, so "Revision = 1" does not match "Revision = 10". The
// newline at the end of the text adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ResultsWriter, AResultsFileHoldsEverySectionInOrder) {
  TinyRun run;
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  const std::string text = run.dir.read("room.___");
  // The newline in front of a header makes sure it starts a line. [Version] has none, since it
  // opens the file.
  const char* order[] = {"[Version]\n",        "\n[File]\n",         "\n[Model]\n",
                         "\n[Source]\n",       "\n[Statistics]\n",   "\n[Parameters]\n",
                         "\n[Microphone_1]\n", "\n[Microphone_2]\n", "\n[End]\n"};
  std::size_t at = 0;
  for (const char* header : order) {
    // Each search starts where the last one ended, so a section that comes too early is not found
    // and the test fails.
    const std::size_t found = text.find(header, at);
    ASSERT_NE(found, std::string::npos) << header;
    at = found;
  }
  EXPECT_EQ(text.find("[Version]"), 0u);
  EXPECT_EQ(text.substr(text.size() - 7), "\n[End]\n");
  const std::vector<std::string> lines = linesOf(text);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Name     = room.___"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Revision = 1"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Microphones = 2"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Number     = 3 of 3"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Pyramids traced    = 16"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), " Direct Wave = 0.002 s"), lines.end());
  // The second receiver's direct sound and its reflection 3.5 ms later.
  const auto block = std::find(lines.begin(), lines.end(), "[Microphone_2]");
  // block[13] is read below, so 14 lines must be left. This also stops the test when the header
  // was not found at all.
  ASSERT_GE(lines.end() - block, 14);
  // The class lines start at block[7], so class k is at block[7 + k]: the hit at 2 ms is at 9, the
  // one at 3.5 ms at 10, and class 5 at 12, before the blank line.
  EXPECT_EQ(block[6], " Impulse response =");
  EXPECT_EQ(block[8], " 0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(block[9], " 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5");
  EXPECT_EQ(block[10], " 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5");
  EXPECT_EQ(block[12], " 0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(block[13], "");
  // Date and time of the run in their fixed layout.
  const auto date = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Date     = ", 0) == 0;
  });
  ASSERT_NE(date, lines.end());
  // The clock is the real one, so only the width is compared. In the time line the value starts at
  // 11, which puts the first colon at 13.
  EXPECT_EQ(date->size(), std::string("Date     = Nov 05 1999").size());
  EXPECT_EQ(date[1].size(), std::string("Time     = 07:03:09").size());
  EXPECT_EQ(date[1][13], ':');
}

TEST(ResultsWriter, EveryKeyReadsBackThroughTheParameterFile) {
  TinyRun run;
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  const std::vector<std::pair<const char*, std::vector<const char*>>> paragraphs = {
      {"Version", {"Program", "Version", "Author", "Date", "Time"}},
      {"File", {"Name", "Revision", "Author", "Date", "Time"}},
      {"Model", {"Name", "Microphones", "Sources", "Walls", "Obstructing"}},
      {"Statistics",
       {"Pyramids traced", "Mean free path", "Standard deviation", "Mean history",
        "Pyramids escaped", "Edges hit", "Processing time"}},
      {"Parameters",
       {"Level", "Time", "Precision", "History", "Humidity", "Temperature", "SoundSpeed", "Alfa",
        "Beta", "Diffraction", "Diffusion", "Format", "ErrorLog", "HitLevel", "RandomizeAfter",
        "SaveAll"}},
  };
  for (const auto& [paragraph, keys] : paragraphs) {
    // Opened again for each paragraph, so that finding one does not depend on where the previous
    // search left off.
    ParameterFile file("room.___", boxDiagnostics());
    ASSERT_TRUE(file.findParagraph(paragraph)) << paragraph;
    for (const char* key : keys)
      EXPECT_NE(std::string(file.getText(key, "?missing?")), "?missing?")
          << paragraph << " " << key;
  }
  ParameterFile file("room.___", boxDiagnostics());
  ASSERT_TRUE(file.findParagraph("Statistics"));
  // The unit behind the number is ignored: the line reads "2.5 m" and gives 2.5.
  EXPECT_DOUBLE_EQ(file.getNumber("Mean free path", 0), 2.5);
  EXPECT_DOUBLE_EQ(file.getNumber("Pyramids escaped", 0), 3);
  EXPECT_TRUE(run.windows.boxes.empty());
}

// One backup is kept, and it holds the file just replaced: after the third run it has revision 2
// and the first file is gone. The number is read from the previous file, so it goes on only while
// that file is there.
TEST(ResultsWriter, ASecondRunBacksUpTheFirstAndRaisesTheRevision) {
  TinyRun run;
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  const std::string first = run.dir.read("room.___");
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  EXPECT_EQ(run.dir.read("room.bak"), first);
  EXPECT_NE(run.dir.read("room.___").find("\nRevision = 2\n"), std::string::npos);
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  EXPECT_NE(run.dir.read("room.___").find("\nRevision = 3\n"), std::string::npos);
  EXPECT_NE(run.dir.read("room.bak").find("\nRevision = 2\n"), std::string::npos);
}

// The 7 stands under another paragraph and is not taken. The missing [File] is reported in a box,
// but the run still writes its file and keeps the old one as the backup.
TEST(ResultsWriter, APreviousFileWithoutItsFileParagraphStartsAtRevisionOne) {
  TinyRun run;
  run.dir.write("room.___", "[Other]\nRevision = 7\n\n");
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  EXPECT_NE(run.dir.read("room.___").find("\nRevision = 1\n"), std::string::npos);
  ASSERT_EQ(run.windows.boxes.size(), 1u);
  EXPECT_EQ(run.windows.boxes[0].text, "Can't find the paragraph [File]");
  EXPECT_EQ(run.dir.read("room.bak"), "[Other]\nRevision = 7\n\n");
}

TEST(ResultsWriter, SaveAllWritesOneFilePerSourceWithItsOwnSection) {
  TinyRun run;
  run.lib().settings->SaveAll = 1;
  // The source index chooses the last letter of the extension: 0 gives __a, 1 gives __b and 2
  // gives __c.
  for (std::uint16_t s = 0; s < 3; ++s)
    ASSERT_EQ(writeResults(testing::libraryResults(), s, run.statistics, run.room), 1);
  const char* names[] = {"room.__a", "room.__b", "room.__c"};
  for (int s = 0; s < 3; ++s) {
    const std::string text = run.dir.read(names[s]);
    // The first and the last [Source] being at the same place means there is just one.
    EXPECT_EQ(text.find("[Source]"), text.rfind("[Source]")) << names[s];
    EXPECT_NE(text.find("Number     = " + std::to_string(s + 1) + " of 3\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("Name     = ") + names[s] + "\n"), std::string::npos);
  }
}

TEST(ResultsWriter, StatusLineShowsWritingAndTheHitFileIsSorted) {
  TinyRun run;
  run.lib().settings->ModelFile = "rooms/room.ray";
  std::filesystem::create_directory(run.dir.path() / "rooms");
  run.lib().settings->HitLevel = 2;
  // The numbers are right-aligned in four columns, so sorting the lines as text gives their
  // numeric order too: 10 comes after 3 because a space sorts before a digit.
  run.dir.write("rooms/room.@__", "   3 c\n   1 a\n  10 d\n   2 b\n");
  std::vector<std::string> status;
  run.room.setStatus = [&status](const std::string& text) { status.push_back(text); };
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 1);
  // The results are written before the hits are sorted, and the status line shows the file name
  // without its folder.
  EXPECT_EQ(status, (std::vector<std::string>{"Writing room.___", "Sorting hits ..."}));
  EXPECT_EQ(run.dir.read("rooms/room.@__"), "   1 a\n   2 b\n   3 c\n  10 d\n");
  EXPECT_TRUE(run.dir.exists("rooms/room.___"));
}

// The folder of the model is not created by the writer. A missing one makes the call return 0 with
// a single box.
TEST(ResultsWriter, AFileThatCannotBeCreatedIsReported) {
  TinyRun run;
  run.lib().settings->ModelFile = "missing/room.ray";
  EXPECT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 0);
  ASSERT_EQ(run.windows.boxes.size(), 1u);
  EXPECT_EQ(run.windows.boxes[0].caption, "ERROR");
  EXPECT_EQ(run.windows.boxes[0].text, "Can't create missing/room.___");

  // A folder standing where the file goes is no previous file to number:
  // the one message is that the file cannot be created.
  run.windows.boxes.clear();
  // Writing a file below it turns room.___ into a folder, so the name exists but cannot be opened
  // for writing.
  run.dir.write("here/room.___/placeholder", "");
  run.lib().settings->ModelFile = "here/room.ray";
  EXPECT_EQ(writeResults(testing::libraryResults(), 0, run.statistics, run.room), 0);
  ASSERT_EQ(run.windows.boxes.size(), 1u);
  EXPECT_EQ(run.windows.boxes[0].text, "Can't create here/room.___");
}

// A box traced for real: the file reports the room as traced, and every
// class line reads back (through Sum of this one file) as the histogram.
TEST(ResultsWriter, ATracedBoxIsWrittenAsTraced) {
  const std::string text =
      rooms::model(rooms::boxFaces({4, 3, 2.5}) + rooms::source({1, 1, 1.2}, {2, 1, 1.2}) +
                   rooms::receiver({3, 2, 1.2}) + rooms::receiver({2, 2.5, 1}));
  testing::TracedRoom room(text, "", [](TraceSettings& s) {
    s.Time = 0.03;
    s.Precision = 0.001;
    s.Level = 2;
    s.History = 3;
    s.SaveAll = 0;
    s.Format = 1.2f;
  });
  room.settings().setModelFile("box.ray");
  const SourceTraceStats traced = room.trace(0);
  RunStatistics statistics;
  statistics.pyramidsTraced = PyramidGenerator::pyramidCount(room.settings().Level);
  statistics.processingTime = "0:00:00";
  statistics.escaped = traced.escapes;
  statistics.edgesHit = traced.edges;
  // The mean free path is the length per reflection and the mean history the reflections per
  // pyramid, so the trace must have had at least one of each.
  statistics.meanFreePath = traced.sumLength / traced.sumReflections;
  statistics.meanHistory = traced.sumReflections / traced.pyramids;
  room.lib().windows.boxes.clear();
  ResultsRoom box;
  box.sourceCount = room.model.sourceCount();
  box.wallCount = room.model.count();
  box.obstructingCount = room.model.obstructingCount;
  // The room is captured by reference and has to outlive the call of writeResults. The speaker
  // data is prepared for the source first, then written.
  box.writeSourceBlock = [&room](std::ostream& out, std::uint16_t index) {
    const SoundSource source(*room.model.source(index));
    room.speaker().ensure(source);
    room.speaker().writeBlock(source, out);
  };
  const ResultsContext context{room.settings(), room.microphones(), boxDiagnostics(), {}};
  ASSERT_EQ(writeResults(context, 0, statistics, box), 1);
  EXPECT_TRUE(room.lib().windows.boxes.empty());

  const std::string written = room.lib().dir.read("box.___");
  EXPECT_NE(written.find("[Model]\nName        = box.ray\nMicrophones = 2\nSources     = 1\n"
                         "Walls       = 6\nObstructing = 0\n\n[Source]\nName       = "),
            std::string::npos);
  EXPECT_NE(written.find("\nNumber     = 1 of 1\n\n[Statistics]\nPyramids traced    = 32\n"),
            std::string::npos);

  // The classes are copied because sumResults puts what it reads into the same microphones, so the
  // traced values would be gone when they are compared. The first time is saved for the same
  // reason.
  std::vector<std::vector<Spectrum>> traced_classes;
  for (std::uint32_t i = 1; i <= 2; ++i) {
    const auto classes = room.microphone(i).histogram.classes();
    traced_classes.emplace_back(classes.begin(), classes.end());
  }
  const double firstTime = room.microphone(1).histogram.firstTime();
  // The file just written is the only one in the list, so the sum is simply that file read back.
  room.lib().dir.write("list.txt", "\nagain.ray\nbox.___\n");
  ASSERT_EQ(sumResults(testing::librarySum(), "list.txt"), 1);
  for (std::uint32_t i = 1; i <= 2; ++i) {
    const Microphone& read = room.microphone(i);
    // 30 ms in steps of 1 ms, with class 0 included.
    ASSERT_EQ(read.histogram.classes().size(), 31u);
    double energy = 0;
    for (std::size_t k = 0; k < 31; ++k)
      for (int band = 0; band < 10; ++band) {
        const float expected = traced_classes[i - 1][k][band];
        energy += expected;
        // Six significant digits are off by at most half a unit in the last one, which is 5e-6 of
        // the value at worst. Where nothing was traced the tolerance is 0, so the value read must
        // be exactly 0.
        EXPECT_NEAR(read.histogram.classes()[k][band], expected, 5e-6f * std::abs(expected))
            << "receiver " << i << " class " << k;
      }
    // Without this, two empty histograms would compare as equal and the test would prove nothing.
    EXPECT_GT(energy, 0.0);
  }
  EXPECT_NEAR(room.microphone(1).histogram.directTime(), firstTime, 1e-6 * firstTime);
}

}  // namespace
}  // namespace veltrox
