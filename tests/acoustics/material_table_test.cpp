#include "acoustics/material_table.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "run/library.h"
#include "support/scoped_library.h"

namespace veltrox {

inline void PrintTo(const Spectrum& s, std::ostream* out) {
  s.write(*out);
}

namespace {

using testing::ScopedLibrary;

MaterialTable read(const std::string& text) {
  MaterialTable table;
  std::istringstream in(text);
  table.load(in);
  return table;
}

Spectrum bands(std::initializer_list<float> values, float rest) {
  Spectrum s(rest);
  int i = 0;
  for (float v : values) s[i++] = v;
  return s;
}

TEST(MaterialTable, PlasterLineGivesItsThreeSpectra) {
  const MaterialTable t = read(
      "12 Plaster, 0.02 0.02 0.03 0.04 0.05 0.06 0.07 0.07 0.08 0.08, 30 32 35 38 42 45 48 50 50 "
      "50, "
      "0.1 0.1 0.1 0.2 0.2 0.3 0.3 0.4 0.4 0.4\n");
  EXPECT_EQ(t.absorption(12),
            bands({0.02f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.07f, 0.08f, 0.08f}, 0));
  EXPECT_EQ(t.transmissionLoss(12), bands({30, 32, 35, 38, 42, 45, 48, 50, 50, 50}, 0));
  EXPECT_EQ(t.diffusion(12),
            bands({0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.4f}, 0));
  EXPECT_EQ(t.absorption(11), Spectrum());
  EXPECT_EQ(t.transmissionLoss(11), Spectrum());
  EXPECT_EQ(t.diffusion(11), Spectrum());
}

struct LineCase {
  const char* name;
  const char* text;
  int code;
  Spectrum absorption, loss, diffusion;
};

class MaterialLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(MaterialLines, Read) {
  const LineCase& c = GetParam();
  const MaterialTable t = read(c.text);
  EXPECT_EQ(t.absorption(c.code), c.absorption);
  EXPECT_EQ(t.transmissionLoss(c.code), c.loss);
  EXPECT_EQ(t.diffusion(c.code), c.diffusion);
}

const Spectrum Opaque(OpaqueLoss);
const Spectrum DefaultDiffusion(0.1f);

INSTANTIATE_TEST_SUITE_P(
    Rules, MaterialLines,
    ::testing::Values(
        LineCase{"OnlyAbsorption", "5, 0.5\n", 5, bands({0.5f}, 0), Opaque, DefaultDiffusion},
        LineCase{"ZeroLossIsOpaque", "5 wall, 0.1, 0 0 0 0 0 0 0 0 0 0\n", 5, bands({0.1f}, 0),
                 Opaque, DefaultDiffusion},
        LineCase{"NegativeAndMissingLossOpaque", "7, 0.3 0.3, 20 -5 30\n", 7,
                 bands({0.3f, 0.3f}, 0), bands({20, 999.9f, 30}, 999.9f), DefaultDiffusion},
        LineCase{"FourthFieldGivesDiffusion",
                 "9, 1 1 1 1 1 1 1 1 1 1, 10 10 10 10 10 10 10 10 10 10, "
                 "0 0.5 0 0.5 0 0.5 0 0.5 0 0.5\n",
                 9, Spectrum(1.0), Spectrum(10.0),
                 bands({0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f}, 0)},
        LineCase{"CrLfAndBlanks", "\r\n  +3 a  ,0.25\t0.5 ,\r\n", 3, bands({0.25f, 0.5f}, 0),
                 Opaque, DefaultDiffusion},
        LineCase{"WordInsteadOfCodeIsCodeZero", "glass, 0.4, 25\n", 0, bands({0.4f}, 0),
                 bands({25}, 999.9f), DefaultDiffusion},
        LineCase{"LettersAmongNumbers", "4, 0.1 x 0.3, 12 1O 40\n", 4, bands({0.1f}, 0),
                 bands({12, 1}, 999.9f), DefaultDiffusion},
        LineCase{"DecimalCommaSplitsFields", "6, 0,5 0,25\n", 6, Spectrum(0.0),
                 bands({5, 999.9f}, 999.9f), bands({25}, 0)},
        LineCase{"LastLineWithoutLineEnd", "2, 0.5", 2, bands({0.5f}, 0), Opaque, DefaultDiffusion},
        LineCase{"HighestCode", "1023, 0.5\n", 1023, bands({0.5f}, 0), Opaque, DefaultDiffusion},
        LineCase{"LaterLineOverwritesBandByBand", "8, 0.1 0.2 0.3, 5 5 5, 0.2 0.2\n8, 0.9\n", 8,
                 bands({0.9f, 0.2f, 0.3f}, 0), Opaque, DefaultDiffusion}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaterialTable, ACodeOutsideTheTableEndsTheFile) {
  for (const char* end : {"-1 end\n", "1024, 0.7\n", "99999999999999999999, 1\n"}) {
    const MaterialTable t = read(std::string("1, 0.5\n") + end + "2, 0.5\n");
    EXPECT_EQ(t.absorption(1)[0], 0.5f) << end;
    EXPECT_EQ(t.absorption(2), Spectrum()) << end;
    EXPECT_EQ(t.transmissionLoss(2), Spectrum()) << end;
  }
}

TEST(MaterialTable, LinesWithoutACommaAreSkipped) {
  const MaterialTable t = read("; materials of the hall\n\n3 no comma 0.5 0.5\n3, 0.25\n");
  EXPECT_EQ(t.absorption(3), bands({0.25f}, 0));
}

TEST(MaterialTable, LongLinesAreReadInPiecesOf511) {
  // The first piece ends inside the padding; the rest "4, 0.75" is read as
  // a line of its own.
  const std::string first = "1, 0.5" + std::string(MaterialLineLimit - 6, ' ');
  ASSERT_EQ(first.size(), MaterialLineLimit);
  const MaterialTable t = read(first + "4, 0.75\n5, 0.125\n");
  EXPECT_EQ(t.absorption(1)[0], 0.5f);
  EXPECT_EQ(t.absorption(4)[0], 0.75f);
  EXPECT_EQ(t.absorption(5)[0], 0.125f);
  // A line of exactly 511 characters is one line, not a line and an empty one.
  const MaterialTable exact = read(first + "\n6, 0.5\n");
  EXPECT_EQ(exact.absorption(6)[0], 0.5f);
  // A very long line of numbers: only its first piece defines the material.
  std::string numbers = "7,";
  while (numbers.size() < 3000) numbers += " 0.5";
  const MaterialTable many = read(numbers + "\n");
  EXPECT_EQ(many.absorption(7), Spectrum(0.5));
}

TEST(MaterialTable, CodesOutsideTheTableLookUpZeros) {
  std::string all;
  for (int code = 0; code < MaterialCount; ++code)
    all += std::to_string(code) + ", 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5, 20\n";
  const MaterialTable t = read(all);
  EXPECT_EQ(t.absorption(0), Spectrum(0.5));
  EXPECT_EQ(t.absorption(1023), Spectrum(0.5));
  for (int code : {1024, 65535, -1, -100000}) {
    EXPECT_EQ(t.absorption(code), Spectrum()) << code;
    EXPECT_EQ(t.transmissionLoss(code), Spectrum()) << code;
    EXPECT_EQ(t.diffusion(code), Spectrum()) << code;
  }
}

TEST(MaterialTable, LoadedFromTheCurrentDirectoryAtAttach) {
  ScopedLibrary lib(std::map<std::string, std::string>{
      {"veltrox.mat", "1 Carpet, 0.1 0.2, 15\r\n2 Glass, 0.05\r\n-1\r\n"}});
  const MaterialTable& t = *lib.lib().materials;
  EXPECT_EQ(t.absorption(1), bands({0.1f, 0.2f}, 0));
  EXPECT_EQ(t.transmissionLoss(1), bands({15}, 999.9f));
  EXPECT_EQ(t.absorption(2), bands({0.05f}, 0));
}

TEST(MaterialTable, WithoutAFileEveryMaterialIsZero) {
  ScopedLibrary lib;
  const MaterialTable& t = *lib.lib().materials;
  Spectrum energy(1.0);
  energy.applyTransmissionLoss(t.transmissionLoss(3));
  EXPECT_EQ(energy, Spectrum(1.0));
  energy.applyAbsorption(t.absorption(3));
  EXPECT_EQ(energy, Spectrum(1.0));
  EXPECT_EQ(t.diffusion(3), Spectrum());
}

}  // namespace
}  // namespace veltrox
