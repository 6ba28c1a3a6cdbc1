#include "analysis/results_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/messages.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

std::string fixture(const std::string& name) {
  return std::string(VELTROX_SOURCE_DIR) + "/tests/analysis/data/" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LayoutCase {
  const char* file;
  bool labelled;
};

class BothLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BothLayouts, ReadsHeaderAndEveryBlock) {
  const LayoutCase c = GetParam();
  ResultsReader reader(fixture(c.file), boxDiagnostics());
  const ResultsHeader& h = reader.header();
  EXPECT_EQ(h.format >= 1.2f, c.labelled);
  EXPECT_EQ(h.model, "hall.ray");
  EXPECT_DOUBLE_EQ(h.precision, 0.001);
  EXPECT_DOUBLE_EQ(h.time, 0.01);
  EXPECT_EQ(h.classCount, 11u);
  ASSERT_EQ(h.sourcePowers.size(), 1u);
  EXPECT_DOUBLE_EQ(h.sourcePowers[0][0], 1e10);
  EXPECT_EQ(h.sourcePowers[0][9], 0.0);  // written as -999.9

  ReceiverBlock b;
  ASSERT_TRUE(reader.next(b));
  EXPECT_EQ(b.index, 1u);
  EXPECT_EQ(b.labelled, c.labelled);
  EXPECT_EQ(b.position, (std::array<double, 3>{2, 3, 1.2}));
  EXPECT_EQ(b.axis, (std::array<double, 3>{0.707107, 0.707107, 0}));
  EXPECT_DOUBLE_EQ(b.histogram.directTime, 0.0025);
  EXPECT_EQ(b.histogram.directClass(), 2u);
  ASSERT_TRUE(b.lfc);
  EXPECT_DOUBLE_EQ((*b.lfc)[4], 0.2);
  EXPECT_EQ(b.le.has_value(), c.labelled);
  EXPECT_EQ(b.lf.has_value(), c.labelled);
  ASSERT_EQ(b.histogram.classes.size(), 11u);
  EXPECT_EQ(b.histogram.classes[2][0], 1.0);
  EXPECT_EQ(b.histogram.classes[5][9], 0.5);
  EXPECT_EQ(b.histogram.classes[10][9], 0.0);

  ASSERT_TRUE(reader.next(b));
  EXPECT_EQ(b.index, 2u);
  EXPECT_EQ(b.histogram.directClass(), 3u);
  EXPECT_EQ(b.histogram.classes[8][5], 1.0);
  EXPECT_FALSE(reader.next(b));
  EXPECT_FALSE(reader.next(b));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BothLayouts,
                         ::testing::Values(LayoutCase{"labelled.__a", true},
                                           LayoutCase{"unlabelled.__a", false}));

TEST(SummedFile, HasNoSourcesAndOneReceiver) {
  ResultsReader reader(fixture("summed.___"), boxDiagnostics());
  EXPECT_TRUE(reader.header().sourcePowers.empty());
  EXPECT_TRUE(reader.header().model.empty());
  ReceiverBlock b;
  EXPECT_TRUE(reader.next(b));
  EXPECT_FALSE(reader.next(b));
}

TEST(SeveralSources, EveryPowerIsRead) {
  // One results file for all sources holds one [Source] paragraph each.
  const std::string second =
      "[Source]\nName       = b.spk\nPower      = 90 90 90 90 90 90 90 90 90 90\n"
      "Position   = 0 0 0\nNumber     = 2 of 2\n\n[Statistics]";
  std::string text = slurp(fixture("labelled.__a"));
  text.replace(text.find("[Statistics]"), 12, second);
  testing::TempDir dir;
  ResultsReader reader(dir.write("two.___", text).string(), boxDiagnostics());
  ASSERT_EQ(reader.header().sourcePowers.size(), 2u);
  EXPECT_DOUBLE_EQ(reader.header().sourcePowers[0][3], 1e10);
  EXPECT_DOUBLE_EQ(reader.header().sourcePowers[1][3], 1e9);
}

TEST(DirectClass, EnergyBeforeTheDirectTimeMovesTheOrigin) {
  EnergyHistogram h;
  h.precision = 0.001;
  h.directTime = 0.0055;
  h.classes.assign(10, BandValues{});
  EXPECT_EQ(h.directClass(), 5u);
  h.classes[3][7] = 1e-3;
  EXPECT_EQ(h.directClass(), 3u);
  h.directTime = 0.003;  // exactly on a boundary, as written with six digits
  h.classes[3][7] = 0;
  EXPECT_EQ(h.directClass(), 3u);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct BadCase {
  const char* name;
  std::string content;
  const char* message;
};

TEST(BadInput, EachProblemHasItsMessage) {
  const std::string good = slurp(fixture("labelled.__a"));
  const std::size_t block2 = good.find("[Microphone_2]");
  const std::size_t cut = good.find(" 0 0 0 0 0 1 0 0 0 0", block2);
  const std::vector<BadCase> cases = {
      {"text", "just some text\nwith lines\n", "not a results file (it does not begin"},
      {"empty", "\n\n", "not a results file (empty or unreadable)"},
      {"no parameters", "[Version]\nProgram = x\n\n[Microphone_1]\n", "no [Parameters] paragraph"},
      {"headers only", good.substr(0, good.find("[Microphone_1]")),
       "ends before its receiver blocks"},
      {"cut in block", good.substr(0, cut),
       "[Microphone_2] is cut short: 8 of 11 impulse response lines"},
      {"no end", good.substr(0, good.find("[End]")), "ends without its [End] line"},
      {"bad number", replaced(good, " 0.5 0.5 0.5", " 0.5 x 0.5"),
       "impulse response line needs ten numbers"},
      {"nine numbers",
       replaced(good, " 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5",
                " 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"),
       "needs ten numbers"},
      {"negative", replaced(good, " 0.5 0.5", " -0.5 0.5"), "negative energy"},
      {"no direct", replaced(good, " Direct Wave = 0.0025 s\n", ""),
       "[Microphone_1] has no Direct Wave line"},
      {"extra line",
       replaced(good, "\n\n[Microphone_2]", "\n 0 0 0 0 0 0 0 0 0 0\n\n[Microphone_2]"),
       "more impulse response lines"},
      {"block after block", replaced(good, "\n\n[Microphone_2]", "\n[Microphone_2]"), nullptr},
      {"no power", replaced(good, "Power      =", "Powr       ="),
       "[Source] paragraph has no Power line"},
      {"no precision", replaced(good, "Precision      = 0.001 s", "Precision      = 0 s"),
       "no usable Time and Precision"},
  };
  testing::TempDir dir;
  for (const BadCase& c : cases) {
    const std::string path = dir.write("bad.__a", c.content).string();
    try {
      ResultsReader reader(path, boxDiagnostics());
      ReceiverBlock b;
      while (reader.next(b)) {
      }
      EXPECT_EQ(c.message, nullptr) << c.name << ": read without complaint";
    } catch (const ReportError& e) {
      ASSERT_NE(c.message, nullptr) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << "names the file: " << e.what();
    }
  }
  EXPECT_THROW(ResultsReader("missing.__a", boxDiagnostics()), ReportError);
  std::filesystem::create_directory("folder.__a");
  EXPECT_THROW(ResultsReader("folder.__a", boxDiagnostics()), ReportError);
}

}  // namespace
}  // namespace veltrox
