// The report on the bundled examples as a user runs it: the summary across
// the hall's receivers, the comparison of its two sources' results, and the
// plan views of the hall, of the hall's sum (whose model is named by hand)
// and of the screens in the open, each traced at a low Level in a temporary
// copy of its folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "../analysis/rendered_picture.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The command with its standard input from /dev/null, run in `folder`.
Outcome veltrox(const std::string& arguments, const fs::path& folder) {
  const fs::path err = folder / ".stderr";
  const std::string line = "cd '" + folder.string() + "' && " + VELTROX_COMMAND + " " + arguments +
                           " </dev/null 2>'" + err.string() + "'";
  Outcome o;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return o;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err);
  std::ostringstream s;
  s << in.rdbuf();
  o.err = s.str();
  return o;
}

// The example's input files (not results a user left there).
fs::path copyExample(const std::string& name, const fs::path& into) {
  const fs::path to = into / name;
  fs::create_directories(to);
  for (const auto& entry :
       fs::directory_iterator(fs::path(VELTROX_SOURCE_DIR) / "examples" / name)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".ray" || ext == ".INI" || ext == ".mat" || ext == ".spk" || ext == ".lst") {
      fs::copy_file(entry.path(), to / entry.path().filename());
    }
  }
  return to;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each receiver's disc on the rendered plan is filled with a colour of the
// scale, never left white or grey.
void expectColouredReceivers(const std::string& svg, std::size_t receivers) {
  const std::regex disc(
      "<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"9.0\" fill=\"#([0-9a-f]{6})\"");
  std::size_t found = 0;
  std::vector<std::array<double, 2>> centres;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), disc); it != std::sregex_iterator();
       ++it) {
    centres.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    ++found;
  }
  EXPECT_EQ(found, receivers);
  if (!testing::RenderedPicture::rendererPresent()) return;  // the SVG checks above still hold
  const testing::RenderedPicture png = testing::RenderedPicture::render(svg);
  ASSERT_EQ(png.width(), 988);
  ASSERT_EQ(png.height(), 676);
  for (const auto& c : centres) {
    const testing::Rgb p = png.at(static_cast<int>(c[0]), static_cast<int>(c[1]));
    EXPECT_FALSE(std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12) << "a grey disc at " << c[0];
  }
}

TEST(ReportExamples, HallSummaryComparisonAndPlan) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  ASSERT_EQ(veltrox("trace hall -L5", hall).status, 0);

  const Outcome report = veltrox("report hall.__a hall.__b", hall);
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(count(report.out, "Summary of 8 receivers"), 2u);
  EXPECT_EQ(count(report.out, "\n   1 kHz mean "), 2u);
  EXPECT_EQ(count(report.out, "L is the linear total"), 1u);

  const Outcome compare = veltrox("report --compare hall.__a hall.__b", hall);
  ASSERT_EQ(compare.status, 0) << compare.err;
  EXPECT_EQ(count(compare.out, "\nReceiver "), 8u);
  EXPECT_NE(compare.out.find(" differences are 1 JND or more (marked *)"), std::string::npos)
      << compare.out;
  EXPECT_EQ(compare.out.find("note:"), std::string::npos);  // the same receivers in both

  const Outcome svg = veltrox("report hall.__a hall.__b --svg pics --map C80@1k", hall);
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(hall / "pics"), {}), 2 * (8 + 2));
  const std::string plan = readText(hall / "pics" / "hall.__b.plan.svg");
  EXPECT_NE(plan.find("receivers coloured by C80 at 1 kHz / dB"), std::string::npos);
  EXPECT_EQ(count(plan, "class=\"source\""), 1u);  // the file's own source
  EXPECT_NE(plan.find("source loudspeaker.spk at (0.6, 7.2, 2.3)"), std::string::npos);
  expectColouredReceivers(plan, 8);
}

TEST(ReportExamples, SumIsMappedOnTheModelNamedForIt) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const fs::path sum = copyExample("sum", dir.path());
  ASSERT_EQ(veltrox("trace hall -L4", hall).status, 0);
  ASSERT_EQ(veltrox("sum hall.lst", sum).status, 0);

  // A sum names no model: the pictures are drawn, the plan is not.
  const Outcome plain = veltrox("report hall_sum.___ --svg pics", sum);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("no plan view of hall_sum.___: the file names no model"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(sum / "pics" / "hall_sum.___.plan.svg"));
  EXPECT_TRUE(fs::exists(sum / "pics" / "hall_sum.___.overview.svg"));

  const Outcome mapped =
      veltrox("report hall_sum.___ --svg pics --model ../hall/hall.ray --map G@A", sum);
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  const std::string plan = readText(sum / "pics" / "hall_sum.___.plan.svg");
  // A sum records no source: both of the model's are marked.
  EXPECT_EQ(count(plan, "class=\"source\""), 2u);
  EXPECT_NE(plan.find("receivers coloured by G at A / dB"), std::string::npos);
  // The summed file has no source power: no G, every disc without a value.
  EXPECT_EQ(count(plan, ">no value<"), 8u);
}

TEST(ReportExamples, ScreensInTheOpen) {
  TempDir dir;
  const fs::path screen = copyExample("screen", dir.path());
  ASSERT_EQ(veltrox("trace screen -L5", screen).status, 0);
  const Outcome svg = veltrox("report screen.__a --svg pics", screen);
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("Summary of 5 receivers"), std::string::npos);
  const std::string plan = readText(screen / "pics" / "screen.__a.plan.svg");
  EXPECT_GE(count(plan, "class=\"wall\""), 2u);  // the two screens, seen from above
  const Outcome same = veltrox("report --compare screen.__a screen.__a --json", screen);
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("\"noticeable\": 0,"), std::string::npos);
}

}  // namespace
}  // namespace veltrox
