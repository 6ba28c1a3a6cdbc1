/*
 * Checks the text block of one receiver in both directions. Going out, Receivers fills a table
 * whose class count follows from the settings made in its constructor, and blocks() returns what
 * writeMicrophones wrote after the parameters. Coming back, a block is put in a file, the file is
 * positioned at its paragraph, and loadBlock, addBlock or readClasses turn it into sums and
 * histogram rows. Format picks the layout: labelled lines from 1.2 up, bare numbers below.
 * Messages are collected in windows.boxes of the fixture, so a test that counts them starts from a
 * fresh Receivers.
 */
#include "results/receiver_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parameter_file.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "run/messages.h"
#include "run/progress_window.h"
#include "settings/trace_settings.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

// Gives the ten bands different values, so that a swapped or skipped band shows; a step of 0 makes
// them equal. ramp(1, 0.25) runs 1, 1.25 ... 3.25.
Spectrum ramp(float start, float step) {
  Spectrum s;
  for (int band = 0; band < 10; ++band) s[band] = start + step * static_cast<float>(band);
  return s;
}

// A library whose histograms have classes 0..lastClass of 1 ms.
struct Receivers : ScopedLibrary {
  // The number of classes is time over precision plus the class 0: the default 2 ms at 1 ms gives
  // three class lines, and a time of 0 leaves one. The settings have to stand before add() asks
  // for libraryClasses().
  explicit Receivers(double time = 0.002, float format = 1.2f) {
    lib().settings->Time = time;
    lib().settings->Precision = 0.001;
    lib().settings->Format = format;
    windows.boxes.clear();  // those of the attach
  }
  MicrophoneTable& table() { return *lib().microphones; }
  Microphone& add(const Vector3& position, const Vector3& aim) {
    table().addReceiver(Ray::between(position, aim), testing::libraryClasses());
    // Receivers are numbered from 1, so the index equal to the count is the one just added.
    return *table().at(table().count());
  }
  // Everything after the [Parameters] block.
  std::string blocks(std::function<void()> pump = {}) {
    std::ostringstream out;
    BlockWriting how = testing::libraryWriting();
    how.pump = std::move(pump);
    // The whole output is written and then cut at its first blank line, which closes the
    // parameters. With an empty table only the [End] line is left.
    writeMicrophones(out, table(), *library().settings, how);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("[Parameters]\n", 0), 0u);
    return text.substr(text.find("\n\n") + 2);
  }
};

// Gives each class its own row, so that a misplaced row shows: class k starts at base * k and
// rises by 0.25 a band. With base 1.5, class 2 starts at 3.
void fill(Microphone& m, float base) {
  m.histogram.setDirect(0.0145773);
  for (std::size_t k = 0; k < m.histogram.classes().size(); ++k)
    m.histogram.classes()[k] = ramp(base * static_cast<float>(k), 0.25f);
  // The writer divides the three lateral sums by this early sum, so 1, 0.5 and 3 appear as 0.5,
  // 0.25 and 1.5. Band 9 is set to zero below and shows the undivided 1, 0.5 and 3.
  m.earlySum = ramp(2.0f, 0.0f);
  m.earlySum[9] = 0.0f;  // a band without early energy keeps its raw sum
  m.lfcSum = ramp(1.0f, 0.0f);
  m.leSum = ramp(0.5f, 0.0f);
  m.lfSum = ramp(3.0f, 0.0f);
}

TEST(ReceiverBlock, LabelledLayoutFromFormat12) {
  Receivers r;
  fill(r.add({2, 3, 1.2}, {3, 4, 1.2}), 1.0f);
  EXPECT_EQ(r.blocks(),
            "[Microphone_1]\n"
            " Position = 2 3 1.2 0.707107 0.707107 0\n"
            " Direct Wave = 0.0145773 s\n"
            " LFC = 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 1\n"
            " LE  = 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.25 0.5\n"
            " LF  = 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 3\n"
            " Impulse response =\n"
            " 0 0.25 0.5 0.75 1 1.25 1.5 1.75 2 2.25\n"
            " 1 1.25 1.5 1.75 2 2.25 2.5 2.75 3 3.25\n"
            " 2 2.25 2.5 2.75 3 3.25 3.5 3.75 4 4.25\n"
            "\n"
            "[End]\n");
  // Writing leaves the running sums as they were.
  EXPECT_EQ(r.table().at(1)->lfcSum, ramp(1.0f, 0.0f));
}

// Below 1.2 the block has no keys and another order: position, the LFC values, the direct time,
// then the classes. The LE and LF sums are not written at all.
TEST(ReceiverBlock, UnlabelledLayoutBelowFormat12) {
  Receivers r(0.001, 1.0f);
  Microphone& m = r.add({0, 0, 0}, {0, -1, 0});
  m.histogram.setDirect(1.0 / 3.0);
  // Band 0 stays at 1e-07, while in band 1 the small start is lost beside 1e6. One row thus covers
  // both exponent forms of the six-digit output.
  m.histogram.classes()[1] = ramp(1e-7f, 1e6f);
  m.lfcSum = ramp(0.125f, 0.0f);  // no early energy: written raw
  EXPECT_EQ(r.blocks(),
            "[Microphone_1]\n"
            " 0 0 0 0 -1 0\n"
            " 0.125 0.125 0.125 0.125 0.125 0.125 0.125 0.125 0.125 0.125\n"
            " 0.333333\n"
            " 0 0 0 0 0 0 0 0 0 0\n"
            " 1e-07 1e+06 2e+06 3e+06 4e+06 5e+06 6e+06 7e+06 8e+06 9e+06\n"
            "\n"
            "[End]\n");
}

// With no receivers the [End] line follows the parameters directly. With two, the numbering starts
// at 1, which is why a block 0 must not turn up.
TEST(ReceiverBlock, BlocksInIndexOrderAndAnEmptyTable) {
  Receivers r;
  EXPECT_EQ(r.blocks(), "[End]\n");
  r.add({0, 0, 0}, {1, 0, 0});
  r.add({1, 0, 0}, {2, 0, 0});
  const std::string text = r.blocks();
  EXPECT_EQ(text.find("[Microphone_1]\n"), 0u);
  const std::size_t second = text.find("[Microphone_2]\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text.find("[Microphone_0]"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 7), "\n[End]\n");
}

// Collects what would join the progress window's list during a run.
struct ListedWarnings : WarningSink {
  // The sink is registered for the life of this object and must be taken out again in the
  // destructor, or later warnings would go to a destroyed object. The destructor sets none rather
  // than the previous one, so two of these must not be nested.
  ListedWarnings() { setWarningSink(this); }
  ~ListedWarnings() override { setWarningSink(nullptr); }
  void addMessage(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(ReceiverBlock, DirectWaveZeroIsAWarningBoxOfTheLabelledLayoutOnly) {
  for (float format : {1.2f, 1.0f}) {
    Receivers r(0.001, format);
    ListedWarnings list;  // a results file is written while the progress window is open
    r.add({0, 0, 0}, {1, 0, 0}).histogram.setDirect(0.0);
    r.blocks();
    // Even with a sink in place the warning goes to a box, not to the list. The unlabelled layout
    // writes the same zero without a message.
    EXPECT_TRUE(list.texts.empty());
    ASSERT_EQ(r.windows.boxes.size(), format >= 1.2f ? 1u : 0u) << format;
    if (format >= 1.2f) {
      EXPECT_EQ(r.windows.boxes[0].caption, "WARNING");
      EXPECT_EQ(r.windows.boxes[0].text, "Direct wave = 0");
    }
  }
}

// Class numbers divisible by 128 trigger the call, class 0 included, so 301 classes give three
// calls and even a short histogram gives one.
TEST(ReceiverBlock, ThePumpRunsBeforeEvery128thClassLine) {
  Receivers r(0.300);  // classes 0..300
  r.add({0, 0, 0}, {1, 0, 0});
  int calls = 0;
  r.blocks([&calls] { ++calls; });
  EXPECT_EQ(calls, 3);  // before classes 0, 128 and 256
  r.blocks();
  EXPECT_EQ(calls, 3);
  // The run's pump dispatches the pending messages of the thread.
  int dispatched = 0;
  r.windows.post([&dispatched] { ++dispatched; });
  // The counter runs on from whatever was pumped before, so only the difference is checked. The
  // posted callback runs once although the queue is pumped three times.
  const int pumps = r.windows.pumps;
  r.blocks([] { pumpMessages(); });
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(r.windows.pumps - pumps, 3);
}

// Reading back: a file of one block, opened and positioned at it.
void writeBlockFile(Receivers& r, const std::string& text) {
  r.dir.write("block.___", "[Microphone_1]\n" + text);
}
// A macro rather than a function, because the file has to live in the test's own scope and a
// failed ASSERT_TRUE has to return from the test itself. It expands to two statements, so use it
// only inside a braced block.
#define OPEN_BLOCK(file)                             \
  ParameterFile file("block.___", boxDiagnostics()); \
  ASSERT_TRUE(file.findParagraph("Microphone_1"))

// No delay and unit gains leave the values unchanged, so what is read must equal what was written.
// The block writer leaves out the [Microphone_1] header, which the test puts in front.
TEST(ReceiverBlock, BothLayoutsReadBackWhatWasWritten) {
  for (float format : {1.2f, 1.0f}) {
    Receivers r(0.003, format);
    Microphone& written = r.add({2, 3, 1.2}, {2, 4, 1.2});
    fill(written, 1.5f);
    std::ostringstream out;
    writeMicrophoneBlock(out, written, testing::libraryWriting());
    r.dir.write("block.___", "[Microphone_1]\n" + out.str() + "[End]\n");
    ParameterFile file("block.___", boxDiagnostics());
    ASSERT_TRUE(file.findParagraph("Microphone_1"));
    Microphone read(testing::libraryClasses());
    loadBlock(read, file, 0.0, UnitGains, testing::libraryLabelled());
    EXPECT_EQ(read.position, written.position) << format;
    EXPECT_EQ(read.axis, written.axis);
    EXPECT_DOUBLE_EQ(read.histogram.firstTime(), 0.0145773);
    for (std::size_t k = 0; k < written.histogram.classes().size(); ++k)
      EXPECT_EQ(read.histogram.classes()[k], written.histogram.classes()[k]) << k;
    // The file holds the divided value, 1 / 2 = 0.5, and loading takes it as it stands; the raw
    // sum of 1 does not come back.
    EXPECT_FLOAT_EQ(read.lfcSum[0], 0.5f);
    if (format >= 1.2f) {
      // The LF line exists in the labelled layout only. Band 9 had no early energy, so its 3 was
      // written undivided.
      EXPECT_FLOAT_EQ(read.lfSum[9], 3.0f);
    }
    std::string rest;
    // The reader stops right behind the last number, so the first call takes the rest of that
    // line, the second the blank line and the third [End].
    std::getline(file, rest);
    std::getline(file, rest);
    std::getline(file, rest);
    EXPECT_EQ(rest, "[End]");  // positioned after the block's last line
  }
}

// The delay is cut to whole classes, so 10.5 ms moves rows by 10. A negative delay moves nothing,
// and one beyond the histogram is held at the last class, so no row is lost.
TEST(ReceiverBlock, DelayMovesRowsByWholeClassesAndTheTailPilesUp) {
  Receivers r(0.020);  // classes 0..20
  struct Case {
    double delay;
    unsigned shift;
  } cases[] = {{0.0105, 10}, {0.003, 3}, {0.0, 0}, {-0.005, 0}, {5.0, 20}};
  for (const Case& c : cases) {
    ImpulseResponse histogram(testing::libraryClasses());
    std::ostringstream rows;
    // Row k carries k + 1 in band 0 and twice that in band 9, which tells both the row and the
    // band a value came from.
    for (int k = 0; k <= 20; ++k)
      rows << " " << k + 1 << " 0 0 0 0 0 0 0 0 " << 2 * (k + 1) << "\n";
    std::istringstream in(rows.str());
    readClasses(histogram, in, c.delay, UnitGains, boxDiagnostics());
    for (unsigned k = 0; k <= 20; ++k) {
      float expected = 0.0f;
      if (k >= c.shift && k < 20) expected = static_cast<float>(k - c.shift + 1);
      // With a shift of 3, rows 17 to 20 add up to 18 + 19 + 20 + 21 = 78; with a shift of 20 all
      // 21 rows meet here and give 231.
      if (k == 20)  // rows 20 - shift .. 20 all land in the last class
        for (unsigned row = 20 - c.shift; row <= 20; ++row) expected += static_cast<float>(row + 1);
      EXPECT_FLOAT_EQ(histogram.classes()[k][0], expected) << c.delay << " class " << k;
      EXPECT_FLOAT_EQ(histogram.classes()[k][9], 2 * expected);
    }
  }
}

TEST(ReceiverBlock, GainsWeightEachBandAndRowsAddToWhatIsThere) {
  Receivers r(0.001);
  ImpulseResponse histogram(testing::libraryClasses());
  histogram.classes()[1] = ramp(1.0f, 0.0f);
  // A copy, so that the shared unit gains stay as they are for the other tests.
  BandGains gains = UnitGains;
  gains[0] = 0.5f;
  gains[9] = 2.0f;
  std::istringstream in(" 4 4 4 4 4 4 4 4 4 4\r\n 8 8 8 8 8 8 8 8 8 8\r\n");
  // A row is weighted before it is added: in class 1, band 0 becomes 1 + 8 * 0.5 = 5 and band 9
  // becomes 1 + 8 * 2 = 17. The gain does not touch the 1 already there. The carriage returns
  // count as white space.
  readClasses(histogram, in, 0.0, gains, boxDiagnostics());
  EXPECT_FLOAT_EQ(histogram.classes()[0][0], 2.0f);
  EXPECT_FLOAT_EQ(histogram.classes()[0][5], 4.0f);
  EXPECT_FLOAT_EQ(histogram.classes()[0][9], 8.0f);
  EXPECT_FLOAT_EQ(histogram.classes()[1][0], 5.0f);
  EXPECT_FLOAT_EQ(histogram.classes()[1][9], 17.0f);
}

TEST(ReceiverBlock, RowsAreReadAsFormattedInputReadsNumbers) {
  Receivers r(0.001);
  ImpulseResponse histogram(testing::libraryClasses());
  // Ten numbers make a row wherever the lines break: the first row is spread over 5 + 4 + 1
  // numbers with a blank line between. The second holds values near both ends of the float range
  // and ends without a newline.
  std::istringstream in(
      "+4 4.0\t4e0 40e-1 0.4E1\r\n\r\n  4.  .4e1 4 4\n4\n -0 1e-45 3.25e38 -2.5 1 1 1 1 1 1");
  readClasses(histogram, in, 0.0, UnitGains, boxDiagnostics());
  for (int band = 0; band < 10; ++band) EXPECT_FLOAT_EQ(histogram.classes()[0][band], 4.0f) << band;
  EXPECT_FLOAT_EQ(histogram.classes()[1][1], 1e-45f);
  EXPECT_FLOAT_EQ(histogram.classes()[1][2], 3.25e38f);
  EXPECT_FLOAT_EQ(histogram.classes()[1][3], -2.5f);
}

// A direct time of zero does not stop the load: one box is shown, 0.0001 s takes its place, and
// the rest of the block is read as usual.
TEST(ReceiverBlock, LoadingADirectWaveOfZeroWarnsAndTakesATenthOfAMillisecond) {
  Receivers r(0.0);
  writeBlockFile(r,
                 " Position = 1 2 3 1 0 0\n Direct Wave = 0 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n"
                 " LE  = 0 0 0 0 0 0 0 0 0 0\n LF  = 0 0 0 0 0 0 0 0 0 0\n"
                 " Impulse response =\n 1 1 1 1 1 1 1 1 1 1\n\n[End]\n");
  OPEN_BLOCK(file);
  Microphone m(testing::libraryClasses());
  loadBlock(m, file, 0.0, UnitGains, testing::libraryLabelled());
  EXPECT_DOUBLE_EQ(m.histogram.directTime(), 0.0001);
  EXPECT_DOUBLE_EQ(m.histogram.firstTime(), 0.0001);
  ASSERT_EQ(r.windows.boxes.size(), 1u);
  EXPECT_EQ(r.windows.boxes[0].text, "Invalid Direct Wave Time = 0");
}

TEST(ReceiverBlock, AddingABlockKeepsTheEarlierDirectSoundAndAddsTheRest) {
  Receivers r(0.001);
  Microphone m(testing::libraryClasses());
  m.histogram.setDirect(0.020);
  m.lfcSum = ramp(1.0f, 0.0f);
  m.histogram.classes()[0] = ramp(1.0f, 0.0f);
  writeBlockFile(r,
                 " Position = 5 6 7 0 1 0\n Direct Wave = 0.015 s\n LFC = 1 1 1 1 1 1 1 1 1 2\n"
                 " LE  = 1 1 1 1 1 1 1 1 1 1\n LF  = 1 1 1 1 1 1 1 1 1 1\n"
                 " Impulse response =\n 1 1 1 1 1 1 1 1 1 1\n 2 2 2 2 2 2 2 2 2 2\n\n[End]\n");
  {
    OPEN_BLOCK(file);
    // The delay of ten classes is held at the last of the two, so both rows land in class 1 and
    // give 1 + 2 = 3 while class 0 keeps its 1. The block's position and axis replace those of the
    // microphone even when its direct time is not taken.
    addBlock(m, file, 0.010, UnitGains,
             testing::libraryLabelled());  // 25 ms after the delay: later, kept 20
  }
  EXPECT_DOUBLE_EQ(m.histogram.directTime(), 0.020);
  EXPECT_EQ(m.position, Vector3(5, 6, 7));
  EXPECT_EQ(m.axis, Vector3(0, 1, 0));
  EXPECT_FLOAT_EQ(m.lfcSum[9], 3.0f);
  EXPECT_FLOAT_EQ(m.leSum[0], 1.0f);
  EXPECT_FLOAT_EQ(m.histogram.classes()[1][0], 3.0f);
  {
    OPEN_BLOCK(file);
    // The file is opened anew because the first call has read past the block. Without a delay the
    // rows go to their own classes: 1 + 1 = 2 and 3 + 2 = 5.
    addBlock(m, file, 0.0, UnitGains, testing::libraryLabelled());  // 15 ms: earlier, taken
  }
  EXPECT_DOUBLE_EQ(m.histogram.directTime(), 0.015);
  EXPECT_FLOAT_EQ(m.histogram.classes()[0][0], 2.0f);
  EXPECT_FLOAT_EQ(m.histogram.classes()[1][0], 5.0f);
}

struct BadBlock {
  const char* what;
  const char* text;
  const char* message;
};

TEST(ReceiverBlock, TruncatedOrSpoiltBlocksEndTheCallWithTheirMessage) {
  // Each block is spoilt in one place, and the message depends on where reading stops. A short LF
  // line runs on into the words of the next line and is a bad number, not a missing end. A bad row
  // is named by its class counted from 0, so the second row is class 1. 1e39 is a well-formed
  // number but lies above the largest float, about 3.4e38.
  const BadBlock cases[] = {
      {"ends before its direct wave", " Position = 1 2 3 1 0 0\n", "Can't find a ="},
      {"next block before its direct wave", " Position = 1 2 3 1 0 0\n[Microphone_2]\n",
       "Can't find a ="},
      // The paragraph reader leaves the stream failed when a block's key
      // lines reach the end of the file: the "=" is then missing.
      {"ends inside the direct-wave line", " Position = 1 2 3 1 0 0\n Direct Wave = 0.01",
       "Can't find a ="},
      {"ends before its classes",
       " Position = 1 2 3 1 0 0\n Direct Wave = 0.01 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n",
       "Can't find a ="},
      {"a short lateral line",
       " Position = 1 2 3 1 0 0\n Direct Wave = 0.01 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n"
       " LE  = 0 0 0 0 0 0 0 0 0 0\n LF  = 0 0 0\n Impulse response =\n"
       " 1 1 1 1 1 1 1 1 1 1\n 1 1 1 1 1 1 1 1 1 1\n",
       "Invalid number in receiver block"},
      {"ends inside its classes",
       " Position = 1 2 3 1 0 0\n Direct Wave = 0.01 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n"
       " LE  = 0 0 0 0 0 0 0 0 0 0\n LF  = 0 0 0 0 0 0 0 0 0 0\n Impulse response =\n"
       " 1 1 1 1 1 1 1 1 1 1\n 1 1 1",
       "Unexpected End of File"},
      {"a word among its classes",
       " Position = 1 2 3 1 0 0\n Direct Wave = 0.01 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n"
       " LE  = 0 0 0 0 0 0 0 0 0 0\n LF  = 0 0 0 0 0 0 0 0 0 0\n Impulse response =\n"
       " 1 1 1 1 1 1 1 1 1 1\n 1 1 1 x 1 1 1 1 1 1\n\n[End]\n",
       "Invalid number in impulse response class 1"},
      {"a value beyond a float among its classes",
       " Position = 1 2 3 1 0 0\n Direct Wave = 0.01 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n"
       " LE  = 0 0 0 0 0 0 0 0 0 0\n LF  = 0 0 0 0 0 0 0 0 0 0\n Impulse response =\n"
       " 1 1 1 1 1 1 1 1 1 1\n 1 1 1 1e39 1 1 1 1 1 1\n\n[End]\n",
       "Invalid number in impulse response class 1"},
      {"a word in its position", " Position = 1 two 3 1 0 0\n Direct Wave = 0.01 s\n",
       "Can't find a ="},
      {"a word in its lateral line",
       " Position = 1 2 3 1 0 0\n Direct Wave = 0.01 s\n LFC = 0 0 0 0 0 0 0 0 0 0\n"
       " LE  = 0 0 0 0 0 0 0 0 0 0\n LF  = 0 0 0 x 0 0 0 0 0 0\n Impulse response =\n"
       " 1 1 1 1 1 1 1 1 1 1\n 1 1 1 1 1 1 1 1 1 1\n",
       "Invalid number in receiver block"},
  };
  for (const BadBlock& c : cases) {
    Receivers r(0.001);
    writeBlockFile(r, c.text);
    OPEN_BLOCK(file);
    Microphone m(testing::libraryClasses());
    EXPECT_THROW(loadBlock(m, file, 0.0, UnitGains, testing::libraryLabelled()), FatalError)
        << c.what;
    ASSERT_FALSE(r.windows.boxes.empty()) << c.what;
    // The last box is the one that belongs to the exception, so a warning shown before it would
    // not disturb the check.
    EXPECT_EQ(r.windows.boxes.back().text, c.message) << c.what;
  }
}

// The unlabelled layout has no "=" to look for, so a block that stops after five of its ten LFC
// values is reported as the end of the file.
TEST(ReceiverBlock, UnlabelledBlockCutShortIsAnUnexpectedEnd) {
  Receivers r(0.001, 1.0f);
  writeBlockFile(r, " 1 2 3 1 0 0\n 0 0 0 0 0");
  OPEN_BLOCK(file);
  Microphone m(testing::libraryClasses());
  EXPECT_THROW(loadBlock(m, file, 0.0, UnitGains, testing::libraryLabelled()), FatalError);
  EXPECT_EQ(r.windows.boxes.back().text, "Unexpected End of File");
}

}  // namespace
}  // namespace veltrox
