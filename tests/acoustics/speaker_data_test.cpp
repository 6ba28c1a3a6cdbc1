#include "acoustics/speaker_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "acoustics/material_table.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "support/allocation_counter.h"
#include "support/scoped_library.h"

namespace veltrox {

inline void PrintTo(const Spectrum& s, std::ostream* out) {
  s.write(*out);
}

namespace {

// A fresh library in an empty directory, without the boxes its attach
// showed for the missing parameter file.
struct QuietLibrary : testing::ScopedLibrary {
  QuietLibrary() { windows.boxes.clear(); }
};

constexpr double Deg = std::numbers::pi / 180.0;

struct SpkBand {
  double number;  // 1 = 31.5 Hz ... 10 = 16 kHz
  double level;   // dB
};

// A speaker file laid out as a spreadsheet writes it. `factor` gives the
// directivity cell (row, column) of a band as text.
std::string spkFile(const std::string& count, const std::vector<SpkBand>& bands,
                    const std::function<std::string(int, int, int)>& factor,
                    const char* eol = "\n") {
  std::ostringstream out;
  out << "Test speaker,," << eol << "Maker,x" << eol << eol << "Comment,,," << eol;
  out << "Bands," << count << eol;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    out << "Band," << bands[b].number << ',' << eol << "free line" << eol;
    out << "Sound power,dB," << bands[b].level << eol << "a" << eol << "b" << eol << "c" << eol;
    for (int row = 0; row < DirectivityRows; ++row) {
      out << "Row,deg " << row * 10;
      for (int column = 0; column < DirectivityColumns; ++column)
        out << ',' << factor(int(b), row, column);
      out << eol;
    }
  }
  return out.str();
}

std::string cell(int, int row, int column) {
  return std::to_string(row * 100 + column);
}

std::string cardioid(int, int, int column) {
  std::ostringstream s;
  s.precision(10);
  s << 0.5 * (1.0 + std::cos(column * 10.0 * Deg));
  return s.str();
}

std::vector<SpkBand> allBands(double level) {
  std::vector<SpkBand> b;
  for (int i = 1; i <= 10; ++i) b.push_back({double(i), level});
  return b;
}

TEST(SpeakerData, InitialStateIsOmnidirectional110dB) {
  QuietLibrary lib;
  const SpeakerData& s = *lib.lib().speaker;
  EXPECT_FALSE(s.valid());
  EXPECT_EQ(s.cachedName(), "*.spk");
  EXPECT_EQ(s.firstBand(), 0);
  EXPECT_EQ(s.lastBand(), 9);
  for (int i = 0; i < BandCount; ++i) EXPECT_EQ(s.power(i), 1e11);
  const SoundSource star({0, 0, 0}, {1, 0, 0}, 0, "*.spk");
  EXPECT_TRUE(library().speaker->ensure(star));
  EXPECT_TRUE(lib.windows.boxes.empty());
  EXPECT_EQ(library().speaker->emission(star, {0, 1, 0}), Spectrum(1e11));
}

struct CellCase {
  const char* name;
  Vector3 axis;
  double roll;
  Vector3 direction;
  DirectivityCell cell;
};

class Folding : public ::testing::TestWithParam<CellCase> {};

TEST_P(Folding, RowAndColumn) {
  const CellCase& c = GetParam();
  EXPECT_EQ(directivityCell(c.axis, c.roll, unit(c.direction)), c.cell)
      << directivityCell(c.axis, c.roll, unit(c.direction)).row << " "
      << directivityCell(c.axis, c.roll, unit(c.direction)).column;
}

const Vector3 X{1, 0, 0};
const double Nan = std::numeric_limits<double>::quiet_NaN();

// Axis +x: the side vector is +y, the up vector +z.
INSTANTIATE_TEST_SUITE_P(
    Cells, Folding,
    ::testing::Values(
        CellCase{"AlongTheAxis", X, 0, {1, 0, 0}, {0, 0}},
        CellCase{"OppositeTheAxis", X, 0, {-1, 0, 0}, {0, 18}},
        CellCase{"SideAt90", X, 0, {0, 1, 0}, {0, 9}},
        CellCase{"Side30FromAxis", X, 0, {std::cos(30 * Deg), std::sin(30 * Deg), 0}, {0, 3}},
        CellCase{"UpIsRow9", X, 0, {0, 0, 1}, {9, 9}},
        CellCase{"Rotation170", X, 0, {0, std::cos(170 * Deg), std::sin(170 * Deg)}, {17, 9}},
        CellCase{"OtherSideMirrorsTheColumn",
                 X,
                 0,
                 {std::cos(30 * Deg), -std::sin(30 * Deg), 0},
                 {0, 33}},
        CellCase{"DownMirrors", X, 0, {std::cos(40 * Deg), 0, -std::sin(40 * Deg)}, {9, 32}},
        CellCase{"Rotation190", X, 0, {0, std::cos(190 * Deg), std::sin(190 * Deg)}, {1, 27}},
        CellCase{"RollTurnsTheRows", X, 20, {0, 0, 1}, {11, 9}},
        CellCase{"Roll180", X, 180, {std::cos(30 * Deg), std::sin(30 * Deg), 0}, {0, 33}},
        CellCase{"Roll360IsRoll0", X, 360, {std::cos(30 * Deg), std::sin(30 * Deg), 0}, {0, 3}},
        CellCase{"Roll720", X, 720, {0, 0, 1}, {9, 9}},
        CellCase{"NegativeRoll", X, -100, {std::cos(60 * Deg), std::sin(60 * Deg), 0}, {8, 30}},
        CellCase{"Roll540OnTheAxisStaysColumn0", X, 540, {1, 0, 0}, {0, 0}},
        CellCase{"OppositeWithRoll180", X, 180, {-1, 0, 0}, {0, 18}},
        CellCase{"HugeRoll", X, 3.6e12, {0, 0, 1}, {9, 9}},
        CellCase{"RollNotANumber", X, Nan, {0, 1, 0}, {0, 9}},
        CellCase{"DirectionNotANumber", X, 0, {Nan, Nan, Nan}, {0, 0}},
        CellCase{"TiltedAxis", {0.6, 0.8, 0}, 0, {0.6, 0.8, 0}, {0, 0}},
        CellCase{"TiltedAxisSide", {0.6, 0.8, 0}, 0, {-0.8, 0.6, 0}, {0, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeakerData, ReadsEveryCellOfEveryBand) {
  QuietLibrary lib;
  lib.dir.write("cells.spk", spkFile("10", allBands(0.0), cell));
  SpeakerData s(boxDiagnostics());
  ASSERT_TRUE(s.loadFile("cells.spk"));
  EXPECT_TRUE(s.valid());
  EXPECT_EQ(s.firstBand(), 0);
  EXPECT_EQ(s.lastBand(), 9);
  EXPECT_EQ(s.power(3), 1.0);
  EXPECT_EQ(s.factor(0, 0, 0), 0);
  EXPECT_EQ(s.factor(17, 35, 9), 1735000);
  EXPECT_EQ(s.factor(4, 21, 5), 421000);
  // With 0 dB the emission is the factor itself.
  const SoundSource src({0, 0, 0}, {2, 0, 0}, 0.0, "cells.spk");
  // 90 degrees from the axis at a rotation of -50 degrees: row -5 folds to
  // row 13 on the other side of the axis.
  EXPECT_EQ(s.emission(src, {0, std::cos(50 * Deg), -std::sin(50 * Deg)})[2], 13 * 100 + 27);
  EXPECT_EQ(s.emission(src, unit({0, -1, 1}))[2], 14 * 100 + 9);  // 135 degrees rounds up
  EXPECT_TRUE(lib.windows.boxes.empty());
}

TEST(SpeakerData, CardioidEmissionFollowsItsFormula) {
  QuietLibrary lib;
  lib.dir.write("cardioid.spk", spkFile("10", allBands(100.0), cardioid, "\r\n"));
  const SoundSource src({1, 2, 3}, {1, 5, 3}, 15.0, "cardioid.spk");  // aimed along +y
  ASSERT_TRUE(library().speaker->ensure(src));
  for (int degrees = 0; degrees <= 180; degrees += 10) {
    for (double around : {0.0, 50.0, 130.0, 250.0}) {
      // A direction `degrees` from the axis, turned `around` about it.
      const double t = degrees * Deg, p = around * Deg;
      const Vector3 v = unit({-std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)});
      const Spectrum e = library().speaker->emission(src, v);
      const double expected = 1e10 * 0.5 * (1 + std::cos(t));
      for (int i = 0; i < BandCount; ++i)
        EXPECT_NEAR(e[i], expected, 1e10 * 0.001 + 1e4) << degrees << " " << around;
    }
  }
}

TEST(SpeakerData, CachedByExactName) {
  QuietLibrary lib;
  lib.dir.write("a.spk", spkFile("1", {{6, 90}}, cell));
  const SoundSource a({0, 0, 0}, {1, 0, 0}, 0, "a.spk");
  const SoundSource upper({0, 0, 0}, {1, 0, 0}, 0, "A.SPK");
  ASSERT_TRUE(library().speaker->ensure(a));
  lib.dir.write("a.spk", "garbage");  // not read again while cached
  EXPECT_TRUE(library().speaker->ensure(a));
  EXPECT_TRUE(lib.lib().speaker->valid());
  // Another case is another file on this file system: it does not exist.
  EXPECT_FALSE(library().speaker->ensure(upper));
  ASSERT_EQ(lib.windows.boxes.size(), 1u);
  EXPECT_EQ(lib.windows.boxes[0].text, "Can't load A.SPK: Using omnidirectional source at 110 dB");
  // The failed name stays cached: no second try, no second warning.
  EXPECT_TRUE(library().speaker->ensure(upper));
  EXPECT_EQ(lib.windows.boxes.size(), 1u);
  EXPECT_EQ(library().speaker->emission(upper, {0, 1, 0}), Spectrum(1e11));
}

TEST(SpeakerData, BackslashesAreOpenedAsSlashes) {
  QuietLibrary lib;
  std::filesystem::create_directory(lib.dir.path() / "spk");
  lib.dir.write("spk/b.spk", spkFile("1", {{1, 80}}, cell));
  SpeakerData s(boxDiagnostics());
  EXPECT_TRUE(s.loadFile("spk\\b.spk"));
  EXPECT_EQ(s.cachedName(), "spk\\b.spk");
}

TEST(SpeakerData, BandsNotInTheFileKeepTheirPowerAndEmitNothing) {
  QuietLibrary lib;
  std::vector<SpkBand> upper;
  for (int b = 3; b <= 10; ++b) upper.push_back({double(b), 100.0});
  lib.dir.write("upper.spk", spkFile("8", upper, cardioid));
  const SoundSource src({0, 0, 0}, {1, 0, 0}, 0.0, "C:\\spk\\upper.spk");
  lib.dir.write("C:/spk/upper.spk", "");  // unused: the name is opened as written
  SpeakerData& s = *lib.lib().speaker;
  ASSERT_TRUE(s.loadFile("upper.spk"));
  const Spectrum e = s.emission(src, {1, 0, 0});
  EXPECT_EQ(e[0], 0.0f);
  EXPECT_EQ(e[1], 0.0f);
  EXPECT_FLOAT_EQ(e[2], 1e10f);
  std::ostringstream block;
  s.writeBlock(src, block);
  EXPECT_EQ(block.str(),
            "Name       = \\spk\\upper.spk\n"
            "Power      = 110 110 100 100 100 100 100 100 100 100\n"
            "Position   = 0 0 0\n"
            "Direction  = 1 0 0\n"
            "Roll angle = 0\n"
            "First band = 2 (125Hz)\n"
            "Last band  = 9 (16KHz)\n");
}

TEST(SpeakerData, SourceBlock) {
  QuietLibrary lib;
  const SoundSource src({1.5, -2, 3.25}, {1.5, 2, 3.25}, 22.5, "hall/main.spk");
  std::ostringstream block;
  library().speaker->writeBlock(src, block);
  EXPECT_EQ(block.str(),
            "Name       = hall/main.spk\n"
            "Power      = 110 110 110 110 110 110 110 110 110 110\n"
            "Position   = 1.5 -2 3.25\n"
            "Direction  = 0 1 0\n"
            "Roll angle = 22.5\n"
            "First band = 0 (31.5Hz)\n"
            "Last band  = 9 (16KHz)\n");
}

struct BadFile {
  const char* name;
  std::string text;
  std::vector<std::string> boxes;  // caption: text
  int firstBand, lastBand;
};

std::string cut(const std::string& text, std::size_t keep) {
  return text.substr(0, keep);
}

std::vector<BadFile> badFiles() {
  const std::string good = spkFile("2", {{4, 90}, {5, 95}}, cell);
  const std::string cantLoad =
      "WARNING: Can't load bad.spk: Using omnidirectional source at 110 dB";
  const std::size_t secondBand = good.find("Band,5");
  return {
      {"Empty", "", {cantLoad}, 0, 9},
      {"HeaderOnly", "a\nb\nc\nd\n", {cantLoad}, 0, 9},
      {"NoBandCount", "a\nb\nc\nd\nBands,\n", {cantLoad}, 0, 9},
      {"BandCountText", "a\nb\nc\nd\nBands,many\nBand,1\n", {cantLoad}, 0, 9},
      {"BandCountZero", spkFile("0", {}, cell), {"ERROR: No bands for source bad.spk"}, -1, -1},
      {"BandCountNegative",
       spkFile("-3", {}, cell),
       {"ERROR: No bands for source bad.spk"},
       -1,
       -1},
      {"BandNumberZero",
       spkFile("1", {{0, 90}}, cell),
       {"ERROR: Frequency band 0 out of range (max 10)"},
       -1,
       -1},
      {"BandNumberEleven",
       spkFile("2", {{2, 90}, {11, 90}}, cell),
       {"ERROR: Frequency band 11 out of range (max 10)"},
       1,
       1},
      {"EndAfterBandCount", cut(good, good.find("Band,4")), {cantLoad}, -1, -1},
      {"EndInBandHeader", cut(good, good.find("Sound power")), {cantLoad}, 3, 3},
      {"EndInsideARow", cut(good, good.find("Row,deg 50") + 40), {cantLoad}, 3, 3},
      {"EndBeforeSecondBand", cut(good, secondBand), {cantLoad}, 3, 3},
      {"TextInARow",
       good.substr(0, secondBand + 200) + "x," + good.substr(secondBand + 200),
       {cantLoad},
       3,
       4},
      {"DecimalCommas",
       spkFile("1", {{1, 90}}, [](int, int, int) { return std::string("0,5"); }),
       {cantLoad},
       0,
       0},
  };
}

class BadSpeakerFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSpeakerFiles, StopWithTheirMessageAndEmitOmnidirectionally) {
  const BadFile& c = GetParam();
  QuietLibrary lib;
  lib.dir.write("bad.spk", c.text);
  const SoundSource src({0, 0, 0}, {1, 0, 0}, 0.0, "bad.spk");
  EXPECT_FALSE(library().speaker->ensure(src));
  const SpeakerData& s = *lib.lib().speaker;
  EXPECT_FALSE(s.valid());
  std::vector<std::string> shown;
  for (const auto& box : lib.windows.boxes) shown.push_back(box.caption + ": " + box.text);
  EXPECT_EQ(shown, c.boxes);
  EXPECT_EQ(s.firstBand(), c.firstBand);
  EXPECT_EQ(s.lastBand(), c.lastBand);
  EXPECT_EQ(library().speaker->emission(src, {0, 1, 0}), Spectrum(1e11));
}

INSTANTIATE_TEST_SUITE_P(Files, BadSpeakerFiles, ::testing::ValuesIn(badFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeakerData, TooManyBandsReadsTheFirstTen) {
  QuietLibrary lib;
  std::vector<SpkBand> bands = allBands(90.0);
  bands.push_back({1, 50.0});  // an eleventh entry, never read
  lib.dir.write("many.spk", spkFile("11", bands, cardioid));
  SpeakerData s(boxDiagnostics());
  EXPECT_TRUE(s.loadFile("many.spk"));
  ASSERT_EQ(lib.windows.boxes.size(), 1u);
  EXPECT_EQ(lib.windows.boxes[0].text, "Too many bands for source many.spk");
  EXPECT_DOUBLE_EQ(s.power(0), 1e9);
}

TEST(SpeakerData, NoBandsWritesMinusOneWithoutALabel) {
  QuietLibrary lib;
  lib.dir.write("none.spk", spkFile("0", {}, cell));
  const SoundSource src({0, 0, 0}, {1, 0, 0}, 0.0, "none.spk");
  library().speaker->ensure(src);
  std::ostringstream block;
  library().speaker->writeBlock(src, block);
  const std::string text = block.str();
  EXPECT_NE(text.find("First band = -1 (none)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Last band  = -1 (none)\n"), std::string::npos) << text;
}

TEST(SpeakerData, AnUnusableFileWritesThePowerItEmits) {
  QuietLibrary lib;
  lib.dir.write("loud.spk", spkFile("10", allBands(90.0), cardioid));
  const SoundSource loud({0, 0, 0}, {1, 0, 0}, 0.0, "loud.spk");
  const SoundSource missing({0, 0, 0}, {1, 0, 0}, 0.0, "missing.spk");
  ASSERT_TRUE(library().speaker->ensure(loud));
  EXPECT_FALSE(library().speaker->ensure(missing));
  std::ostringstream block;
  library().speaker->writeBlock(missing, block);
  EXPECT_NE(block.str().find("Power      = 110 110 110 110 110 110 110 110 110 110\n"),
            std::string::npos)
      << block.str();
}

TEST(SpeakerData, NonPositivePowerIsWrittenAsMinus999) {
  QuietLibrary lib;
  // 10^(-400 / 10) underflows to 0.
  lib.dir.write("quiet.spk", spkFile("1", {{2, -4000}}, cell));
  SpeakerData s(boxDiagnostics());
  ASSERT_TRUE(s.loadFile("quiet.spk"));
  std::ostringstream block;
  s.writeBlock(SoundSource({0, 0, 0}, {1, 0, 0}, 0.0, "quiet.spk"), block);
  EXPECT_NE(block.str().find("Power      = 110 -999.9 110"), std::string::npos) << block.str();
}

TEST(SpeakerData, InnermostOperationsDoNotAllocate) {
  QuietLibrary lib;
  lib.dir.write("cardioid.spk", spkFile("10", allBands(100.0), cardioid));
  const SoundSource src({0, 0, 0}, {1, 1, 0}, 10.0, "cardioid.spk");
  ASSERT_TRUE(library().speaker->ensure(src));
  const MaterialTable& materials = *lib.lib().materials;
  const double soundSpeed = TraceSettings().SoundSpeed;
  const std::size_t before = testing::allocationCount();
  Spectrum sum;
  for (int i = 0; i < 100; ++i) {
    Spectrum e =
        library().speaker->emission(src, unit({std::cos(i * 0.1), std::sin(i * 0.1), 0.3}));
    e = e.distanceAttenuated(1.0 + i, 50.0).barrierAttenuated(2.0, 3.0, 4.5, soundSpeed);
    e.applyTransmissionLoss(materials.transmissionLoss(i));
    e.applyAbsorption(materials.absorption(i));
    e.applyFactor(materials.diffusion(i), i % 2 == 0);
    EXPECT_TRUE(library().speaker->ensure(src));
    sum.add(e);
  }
  EXPECT_EQ(testing::allocationCount(), before);
  EXPECT_TRUE(sum.anyPositive());
}

}  // namespace
}  // namespace veltrox
