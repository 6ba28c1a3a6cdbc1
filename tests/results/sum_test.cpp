#include "results/sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "foundation/parameter_file.h"
#include "results/microphone_table.h"
#include "run/entry_points.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

float dB(double gain) {
  return static_cast<float>(std::pow(10.0, gain / 10.0));
}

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

// Results files made in the test: labelled blocks with class values that
// tell file, receiver, class and band apart.
constexpr int LastClass = 20;  // Time 0.02 s in classes of 1 ms

float classValue(int file, int receiver, int k, int band) {
  return static_cast<float>(file * 1000 + receiver * 100 + k) + 0.5f * static_cast<float>(band);
}

struct Fixture {
  int file = 1;
  int receivers = 3;
  double directWave = 0.010;
  float lateral = 0.2f;
  int pyramids = 64;
  double meanFreePath = 3.5;
  double time = 0.02;
  bool parameters = true;
  bool blocks = true;
  bool labelled = true;  // Format 1.2, else the older unlabelled blocks of 1.0
  const char* lineEnd = "\n";
};

std::string resultsText(const Fixture& f) {
  std::ostringstream out;
  const char* n = f.lineEnd;
  out << "[Version]" << n << "Program = Veltrox Trace for Win32" << n << n;
  out << "[Statistics]" << n << "Pyramids traced    = " << f.pyramids << n
      << "Mean free path     = " << f.meanFreePath << " m" << n << n;
  if (f.parameters)
    out << "[Parameters]" << n << "Level          = 3" << n << "Time           = " << f.time << " s"
        << n << "Precision      = 0.001 s" << n
        << "Format         = " << (f.labelled ? "1.2" : "1.0") << n << n;
  if (f.blocks) {
    for (int r = 1; r <= f.receivers; ++r) {
      out << "[Microphone_" << r << "]" << n;
      if (f.labelled) {
        out << " Position = " << r << " 0 1.5 0 1 0" << n << " Direct Wave = " << f.directWave * r
            << " s" << n;
        for (const char* label : {" LFC =", " LE  =", " LF  ="}) {
          out << label;
          for (int band = 0; band < 10; ++band) out << ' ' << f.lateral * static_cast<float>(r);
          out << n;
        }
        out << " Impulse response =" << n;
      } else {
        out << ' ' << r << " 0 1.5 0 1 0" << n;
        for (int band = 0; band < 10; ++band) out << ' ' << f.lateral * static_cast<float>(r);
        out << n << ' ' << f.directWave * r << n;
      }
      for (int k = 0; k <= LastClass; ++k) {
        for (int band = 0; band < 10; ++band) out << "  " << classValue(f.file, r, k, band);
        out << "   " << n;
      }
      out << n;
    }
  }
  out << "[End]" << n;
  return out.str();
}

struct SumRun : testing::ScopedLibrary {
  SumRun() { windows.boxes.clear(); }  // those of the attach
  void list(const std::string& text) { dir.write("list.txt", text); }
  int sum() { return sumResults(testing::librarySum(), "list.txt"); }
  MicrophoneTable& table() { return *lib().microphones; }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : windows.boxes) texts.push_back(box.text);
    return texts;
  }
};

// Class k of a receiver summed from files 1 (no delay, no gain) and 2
// (delayed by `shift` classes, weighted by `gain`).
float expectedClass(int receiver, int k, int band, int shift, float gain) {
  float value = classValue(1, receiver, k, band);
  for (int row = 0; row <= LastClass; ++row)
    if (std::min(LastClass, row + shift) == k) value += classValue(2, receiver, row, band) * gain;
  return value;
}

TEST(Sum, TwoFilesAddWithTheirDelaysAndGains) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  Fixture second;
  second.file = 2;
  second.directWave = 0.001;
  second.lateral = 0.4f;
  second.pyramids = 32;
  second.meanFreePath = 4.25;
  run.dir.write("a.__b", resultsText(second));
  run.list("\nsum.ray\na.__a,0\na.__b,10,-3\n");
  EXPECT_EQ(run.sum(), 1);
  EXPECT_TRUE(run.boxTexts().empty());

  const float gain = dB(-3);
  ASSERT_EQ(run.table().count(), 3u);
  for (int r = 1; r <= 3; ++r) {
    const Microphone& m = *run.table().at(r);
    for (int k = 0; k <= LastClass; ++k)
      for (int band = 0; band < 10; band += 9)
        ASSERT_NEAR(m.histogram.classes()[k][band], expectedClass(r, k, band, 10, gain),
                    1e-3f * expectedClass(r, k, band, 10, gain))
            << "receiver " << r << " class " << k << " band " << band;
    // The second file's direct sound comes first: 1 ms × r plus its 10 ms.
    EXPECT_NEAR(m.histogram.directTime(), std::min(0.010 * r, 0.001 * r + 0.010), 1e-12);
    // The lateral quotients are the mean over the two files.
    EXPECT_FLOAT_EQ(m.lfcSum[0], 0.3f * static_cast<float>(r));
    EXPECT_FLOAT_EQ(m.lfSum[9], 0.3f * static_cast<float>(r));
    EXPECT_EQ(m.position, Vector3(r, 0, 1.5));
  }

  EXPECT_EQ(run.lib().settings->ModelFile, "sum.___");
  const std::string out = run.dir.read("sum.___");
  EXPECT_EQ(out.find("[Version]\n"), 0u);
  EXPECT_NE(out.find("\n\n[Statistics]\nPyramids traced = 32\nMean free path  = 4.25\n\n"
                     "[Parameters]\n"),
            std::string::npos);
  EXPECT_NE(out.find("\n[Microphone_3]\n Position = 3 0 1.5 0 1 0\n Direct Wave = 0.013 s\n"
                     " LFC = 0.9 0.9 0.9"),
            std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 7), "\n[End]\n");
}

TEST(Sum, TheOutputReadsBackAsTheSameSum) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  Fixture second;
  second.file = 2;
  run.dir.write("a.__b", resultsText(second));
  run.list("\nsum.ray\na.__a\na.__b,3,-1,-2,0,0,0,0,0,0,0,6\n");
  ASSERT_EQ(run.sum(), 1);
  std::vector<Spectrum> summed;
  for (int k = 0; k <= LastClass; ++k) summed.push_back(run.table().at(2)->histogram.classes()[k]);
  // The summed file alone is written back with no delay and no gain.
  run.list("\nagain.ray\nsum.___\n");
  ASSERT_EQ(run.sum(), 1);
  for (int k = 0; k <= LastClass; ++k)
    for (int band = 0; band < 10; ++band)
      EXPECT_NEAR(run.table().at(2)->histogram.classes()[k][band], summed[k][band],
                  1e-5f * summed[k][band]);
  EXPECT_FLOAT_EQ(summed[3][1], classValue(1, 2, 3, 1) + classValue(2, 2, 0, 1) * dB(-2));
  EXPECT_TRUE(run.dir.exists("again.___"));
}

TEST(Sum, FilesOfTheOlderLayoutSumToo) {
  SumRun run;
  Fixture older;
  older.labelled = false;
  run.dir.write("a.__a", resultsText(older));
  older.file = 2;
  older.lateral = 0.4f;
  run.dir.write("a.__b", resultsText(older));
  run.list("\nsum.ray\na.__a\na.__b,1\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_TRUE(run.boxTexts().empty());
  const Microphone& m = *run.table().at(2);
  EXPECT_EQ(m.position, Vector3(2, 0, 1.5));
  EXPECT_DOUBLE_EQ(m.histogram.directTime(), 0.020);
  EXPECT_FLOAT_EQ(m.lfcSum[4], 0.6f);
  EXPECT_FLOAT_EQ(m.histogram.classes()[5][2],
                  classValue(1, 2, 5, 2) + classValue(2, 2, 4, 2) * dB(1));
  const std::string out = run.dir.read("sum.___");
  EXPECT_NE(out.find("[Microphone_2]\n 2 0 1.5 0 1 0\n 0.6 0.6"), std::string::npos);
}

TEST(Sum, BlocksTellTheirLayoutWhateverTheRoundedFormatSays) {
  SumRun run;
  Fixture older;
  older.labelled = false;
  std::string text = resultsText(older);
  // A run of Format 1.19 writes the older blocks under "Format = 1.2".
  text.replace(text.find("Format         = 1.0"), 20, "Format         = 1.2");
  run.dir.write("a.__a", text);
  run.list("\nsum.ray\na.__a\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_TRUE(run.boxTexts().empty());
  EXPECT_EQ(run.table().at(3)->position, Vector3(3, 0, 1.5));
  EXPECT_DOUBLE_EQ(run.table().at(3)->histogram.directTime(), 0.030);
  EXPECT_FLOAT_EQ(run.table().at(3)->histogram.classes()[9][1], classValue(1, 3, 9, 1));
}

TEST(Sum, ASingleFileIsWrittenWithItsDelayAndGains) {
  SumRun run;
  run.dir.write("only.__a", resultsText({}));
  run.list("\n\"out.ray\"\nonly.__a,2,10\n");
  ASSERT_EQ(run.sum(), 1);
  const Microphone& m = *run.table().at(1);
  EXPECT_FLOAT_EQ(m.histogram.classes()[2][0], classValue(1, 1, 0, 0) * 10.0f);
  EXPECT_FLOAT_EQ(m.histogram.classes()[0][0], 0.0f);
  EXPECT_NEAR(m.histogram.directTime(), 0.012, 1e-12);
  EXPECT_FLOAT_EQ(m.lfcSum[0], 0.2f);
  EXPECT_TRUE(run.dir.exists("out.___"));
}

TEST(Sum, FewerOrMoreBlocksInALaterFile) {
  SumRun run;
  Fixture first;
  first.receivers = 2;
  run.dir.write("two.__a", resultsText(first));
  Fixture one;
  one.file = 2;
  one.receivers = 1;
  run.dir.write("one.__b", resultsText(one));
  Fixture three;
  three.file = 3;
  three.receivers = 3;
  run.dir.write("three.__c", resultsText(three));
  run.list("\nsum\ntwo.__a\none.__b\nthree.__c\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_EQ(run.table().count(), 2u);  // the third file's third block has no receiver
  EXPECT_FLOAT_EQ(run.table().at(1)->histogram.classes()[4][0],
                  classValue(1, 1, 4, 0) + classValue(2, 1, 4, 0) + classValue(3, 1, 4, 0));
  EXPECT_FLOAT_EQ(run.table().at(2)->histogram.classes()[4][0],
                  classValue(1, 2, 4, 0) + classValue(3, 2, 4, 0));
  // Receiver 1 was in three files, receiver 2 in two.
  EXPECT_FLOAT_EQ(run.table().at(1)->leSum[0], 0.2f);
  EXPECT_FLOAT_EQ(run.table().at(2)->leSum[0], 0.4f);
  EXPECT_TRUE(run.dir.exists("sum.___"));
}

TEST(Sum, AFileOfAnotherTimeIsRefusedAndTheOthersAreSummed) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  Fixture longer;
  longer.file = 2;
  longer.time = 0.03;
  run.dir.write("a.__b", resultsText(longer));
  run.list("\nsum.ray\na.__a\na.__b\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_EQ(run.boxTexts(),
            (std::vector<std::string>{"a.__b has another Time or Precision than the first file and "
                                      "is not summed"}));
  EXPECT_FLOAT_EQ(run.table().at(1)->histogram.classes()[5][0], classValue(1, 1, 5, 0));
  EXPECT_TRUE(run.dir.exists("sum.___"));  // although the refused file was the last
}

TEST(Sum, AnEmptyThirdLineSumsNothing) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  run.list("\nsum.ray\n\na.__a\n");
  // Nothing summed is no success.
  EXPECT_EQ(run.sum(), 0);
  EXPECT_FALSE(run.dir.exists("sum.___"));
  EXPECT_EQ(run.table().count(), 0u);
  EXPECT_EQ(run.boxTexts(),
            (std::vector<std::string>{"No results file of list.txt could be summed"}));
}

TEST(Sum, MissingListOrResultsFilesAreNamed) {
  SumRun run;
  EXPECT_EQ(sumCall("list.txt"), 0);  // nothing could be done: the command fails
  EXPECT_EQ(run.boxTexts(), (std::vector<std::string>{"Can't find file list.txt"}));

  SumRun second;
  second.dir.write("b.__b", resultsText({}));
  second.list("dir/\nsum.ray\nnone.__a\n../b.__b\n");
  std::filesystem::create_directory(second.dir.path() / "dir");
  EXPECT_EQ(second.sum(), 1);
  EXPECT_EQ(second.boxTexts(), (std::vector<std::string>{"Can't find file dir/none.__a"}));
  EXPECT_EQ(second.table().count(), 3u);
  EXPECT_TRUE(second.dir.exists("sum.___"));
}

TEST(Sum, AnOutputThatCannotBeCreatedFailsTheCall) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  run.list("\nno-such-dir/sum.ray\na.__a\n");
  EXPECT_EQ(sumCall("list.txt"), 0);  // the command then exits with failure
  EXPECT_EQ(run.boxTexts(), (std::vector<std::string>{"Can't create no-such-dir/sum.___"}));
}

TEST(Sum, AnEmptyListNameIsNotTheParameterFile) {
  SumRun run;
  run.dir.write("VELTROX.INI", "[Parameters]\nLevel = 2\n\n");
  ParameterFile ini("VELTROX.INI", boxDiagnostics());  // the first name ever given
  EXPECT_EQ(sumResults(testing::librarySum(), ""), 0);
  EXPECT_EQ(run.boxTexts(), (std::vector<std::string>{"Can't find file "}));
}

TEST(Sum, AFirstFileWithoutParametersLeavesTheNextToBeFirst) {
  SumRun run;
  // Receivers left from an earlier Trace must not be summed into.
  run.table().addReceiver(Ray::between({0, 0, 0}, {1, 0, 0}), testing::libraryClasses());
  Fixture bare;
  bare.parameters = false;
  run.dir.write("bare.__a", resultsText(bare));
  Fixture second;
  second.file = 2;
  run.dir.write("b.__b", resultsText(second));
  run.list("\nsum.ray\nbare.__a\nb.__b\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_EQ(run.boxTexts(), (std::vector<std::string>{"Can't find the paragraph [Parameters]"}));
  EXPECT_EQ(run.table().count(), 3u);
  EXPECT_FLOAT_EQ(run.table().at(1)->histogram.classes()[7][3], classValue(2, 1, 7, 3));
}

TEST(Sum, AnEmptyResultsFileIsSkipped) {
  SumRun run;
  run.dir.write("empty.__a", "");
  run.dir.write("a.__b", resultsText({}));
  run.dir.write("blank.__c", "\r\n\r\n");
  run.list("\nsum.ray\nempty.__a\na.__b\nblank.__c\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_EQ(run.boxTexts(), (std::vector<std::string>{"Can't find the paragraph [Parameters]",
                                                      "Can't find the paragraph [Parameters]"}));
  EXPECT_FLOAT_EQ(run.table().at(1)->histogram.classes()[7][3], classValue(1, 1, 7, 3));
  EXPECT_TRUE(run.dir.exists("sum.___"));
}

TEST(Sum, AFileWithoutReceiverBlocksAddsNone) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  Fixture empty;
  empty.blocks = false;
  empty.pyramids = 16;
  run.dir.write("e.__b", resultsText(empty));
  run.list("\nsum.ray\na.__a\ne.__b\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_EQ(run.boxTexts(), (std::vector<std::string>{"Can't find the paragraph [Microphone_1]"}));
  EXPECT_FLOAT_EQ(run.table().at(1)->histogram.classes()[7][3], classValue(1, 1, 7, 3));
  EXPECT_NE(run.dir.read("sum.___").find("Pyramids traced = 16\n"), std::string::npos);
}

TEST(Sum, CrLfFilesAndListsSumLikeLfOnes) {
  SumRun run;
  Fixture crlf;
  crlf.lineEnd = "\r\n";
  run.dir.write("a.__a", resultsText(crlf));
  crlf.file = 2;
  run.dir.write("a.__b", resultsText(crlf));
  run.list("\r\nsum.ray\r\n a.__a , 0 \r\na.__b,1\r\n\r\n");
  ASSERT_EQ(run.sum(), 1);
  EXPECT_TRUE(run.boxTexts().empty());
  EXPECT_FLOAT_EQ(run.table().at(3)->histogram.classes()[1][0],
                  classValue(1, 3, 1, 0) + classValue(2, 3, 0, 0) * dB(1));
}

TEST(Sum, ATruncatedFileEndsTheCallWithFailure) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  std::string cut = resultsText({});
  cut.resize(cut.find("[Microphone_2]") + 400);  // inside its classes
  run.dir.write("cut.__b", cut);
  run.list("\nsum.ray\na.__a\ncut.__b\n");
  EXPECT_THROW(run.sum(), FatalError);
  ASSERT_FALSE(run.windows.boxes.empty());
  EXPECT_EQ(run.windows.boxes.back().text, "Unexpected End of File");
  EXPECT_FALSE(run.dir.exists("sum.___"));
}

TEST(Sum, AFileCutInsideALaterDirectWaveLineEndsTheCall) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  std::string cut = resultsText({});
  cut.resize(cut.find(" s", cut.find("[Microphone_3]")));
  run.dir.write("cut.__b", cut);
  run.list("\nsum.ray\na.__a\ncut.__b\n");
  EXPECT_THROW(run.sum(), FatalError);
  EXPECT_EQ(run.windows.boxes.back().text, "Unexpected End of File");
}

TEST(Sum, MoreThan128FilesAreCutWithAWarning) {
  SumRun run;
  run.dir.write("a.__a", resultsText({}));
  std::ostringstream list;
  list << "\nsum.ray\n";
  for (int i = 0; i < 130; ++i) list << "a.__a\n";
  run.list(list.str());
  ASSERT_EQ(run.sum(), 1);
  EXPECT_EQ(run.boxTexts(),
            (std::vector<std::string>{"Only the first 128 files of list.txt are summed"}));
  EXPECT_FLOAT_EQ(run.table().at(1)->histogram.classes()[0][0], 128.0f * classValue(1, 1, 0, 0));
}

}  // namespace
}  // namespace veltrox
