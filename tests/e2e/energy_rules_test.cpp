// The two energy rules through the command: the literal ones write, byte for
// byte apart from the clock lines, the files that the file format's own
// rules gave for the hall and the screen (kept in data/literal with their
// inputs); the physical ones write the files kept in data/physical, on one
// thread, on two and on every core, so that no faster way of tracing
// changes a bit of them; and a sum does not add files traced under different rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;

const fs::path LiteralData = fs::path(VELTROX_SOURCE_DIR) / "tests" / "e2e" / "data" / "literal";
const fs::path PhysicalData = fs::path(VELTROX_SOURCE_DIR) / "tests" / "e2e" / "data" / "physical";

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines that name the moment of a run ("Date", "Time = hh:mm:ss" in the
// version and file blocks) or how long it took.
std::string withoutClock(const std::string& text) {
  static const std::regex clock("Time +=\\s*\\d+:\\d\\d:\\d\\d\\s*");
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Date", 0) == 0 || line.rfind("Processing time", 0) == 0 ||
        std::regex_match(line, clock))
      continue;
    out += line + "\n";
  }
  return out;
}

int run(const std::string& arguments, const fs::path& errors) {
  const std::string line = std::string(VELTROX_COMMAND) + " " + arguments +
                           " </dev/null >/dev/null 2>'" + errors.string() + "'";
  return std::system(line.c_str());
}

// The inputs of one reference case, with EnergyRules = Literal at the head
// of the parameter file (the references carry no such key).
fs::path literalCopy(const std::string& name, const fs::path& into) {
  const fs::path to = into / name;
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(LiteralData / name)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".ray" && entry.path().filename() != "escaped.ray")
      fs::copy_file(entry.path(), to / entry.path().filename());
    if (ext == ".mat" || ext == ".spk") fs::copy_file(entry.path(), to / entry.path().filename());
  }
  const std::string ini = readText(LiteralData / name / "VELTROX.INI");
  std::ofstream(to / "VELTROX.INI") << "[Parameters]\nEnergyRules = Literal\n"
                                    << ini.substr(ini.find('\n') + 1);
  return to;
}

struct LiteralCase {
  const char* room;
  const char* switches;
  std::vector<const char*> outputs;
};

TEST(EnergyRules, TheLiteralRulesWriteTheFilesOfTheFileFormatsOwnRules) {
  const LiteralCase cases[] = {
      {"hall", "-L6 -T0.3 -P0.005 -N1 -R2 -D1", {"hall.__a", "hall.__b"}},
      {"screen", "-L6 -T0.3 -P0.005 -N1 -D2 -S2", {"screen.__a", "screen.@_a", "escaped.ray"}},
  };
  testing::TempDir dir;
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.room);
    const fs::path room = literalCopy(c.room, dir.path());
    ASSERT_EQ(
        run("-C '" + room.string() + "' trace " + c.room + " " + c.switches, dir.path() / "err"), 0)
        << readText(dir.path() / "err");
    for (const char* output : c.outputs) {
      const std::string expected = withoutClock(readText(LiteralData / c.room / output));
      ASSERT_FALSE(expected.empty()) << output;
      EXPECT_TRUE(withoutClock(readText(room / output)) == expected) << output << " differs";
    }
  }
}

// The inputs of a physical case: its own where data/physical holds a model,
// else the literal case's under the parameter file's default rules.
fs::path physicalCopy(const std::string& name, const fs::path& into) {
  const fs::path to = into / name;
  fs::create_directories(to);
  const fs::path from =
      fs::exists(PhysicalData / name / (name + ".ray")) ? PhysicalData / name : LiteralData / name;
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string ext = entry.path().extension().string();
    const bool input = (ext == ".ray" && entry.path().filename() != "escaped.ray") ||
                       ext == ".mat" || ext == ".spk" || entry.path().filename() == "VELTROX.INI";
    if (input) fs::copy_file(entry.path(), to / entry.path().filename());
  }
  return to;
}

TEST(EnergyRules, ThePhysicalRulesWriteTheirKeptFiles) {
  // Diffusion on, so that every reflection rains on the receivers: the hall
  // with randomised reflections and diffraction, the screen with its hit
  // records and escaped rays, and a room of panels with 24 receivers; and a
  // box traced without diffusion.
  const LiteralCase cases[] = {
      {"hall", "-L6 -T0.3 -P0.005 -N1 -R2 -D1", {"hall.__a", "hall.__b"}},
      {"screen", "-L6 -T0.3 -P0.005 -N1 -D2 -S2", {"screen.__a", "screen.@_a", "escaped.ray"}},
      {"panels", "-L6 -T0.3 -P0.005 -N1 -D1", {"panels.__a"}},
      // Without diffusion, only the receivers inside the pyramids are served.
      {"box", "-L8 -T0.5 -P0.005 -N0 -D0", {"box.__a"}},
  };
  for (const char* threads : {"1", "2", "0"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    testing::TempDir dir;
    for (const LiteralCase& c : cases) {
      SCOPED_TRACE(c.room);
      const fs::path room = physicalCopy(c.room, dir.path());
      ASSERT_EQ(run("-C '" + room.string() + "' trace " + c.room + " " + c.switches +
                        " --threads " + threads,
                    dir.path() / "err"),
                0)
          << readText(dir.path() / "err");
      for (const char* output : c.outputs) {
        const std::string expected = withoutClock(readText(PhysicalData / c.room / output));
        ASSERT_FALSE(expected.empty()) << output;
        EXPECT_TRUE(withoutClock(readText(room / output)) == expected) << output << " differs";
      }
    }
  }
}

TEST(EnergyRules, ASumRefusesFilesTracedUnderOtherRules) {
  testing::TempDir dir;
  const fs::path room = literalCopy("hall", dir.path());
  // hall.__a under the physical rules beside the literal reference.
  std::ofstream(room / "VELTROX.INI") << "[Parameters]\nEnergyRules = Physical\n";
  ASSERT_EQ(run("-C '" + room.string() + "' trace hall -L4 -T0.3 -P0.005", dir.path() / "err"), 0)
      << readText(dir.path() / "err");
  fs::copy_file(LiteralData / "hall" / "hall.__b", room / "hall.__b",
                fs::copy_options::overwrite_existing);
  std::ofstream(room / "both.lst") << "\nboth.ray\nhall.__a,0\nhall.__b,0\n\n";
  const fs::path errors = dir.path() / "sum.err";
  run("-C '" + room.string() + "' sum both.lst", errors);
  EXPECT_NE(
      readText(errors).find(
          "hall.__b was traced under other energy rules than the first file and is not summed"),
      std::string::npos)
      << readText(errors);
  const std::string sum = readText(room / "both.___");
  EXPECT_NE(sum.find("EnergyRules    = Physical\n"), std::string::npos);
}

}  // namespace
}  // namespace veltrox
