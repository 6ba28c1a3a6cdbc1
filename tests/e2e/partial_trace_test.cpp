// Parts of a run against the whole run, on copies of the bundled hall (two
// sources, eight receivers): each source traced alone, and the receivers
// traced as the groups 1-3 and 4-8 and merged, must give the whole run's
// results files byte for byte but for the clock lines, with and without
// randomised reflections, diffusion and diffraction. Then the parts the
// command refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string errors;
};

// The command in `folder`, its error output kept.
Ran run(const fs::path& folder, const std::string& arguments) {
  const fs::path errors = folder / "errors.txt";
  const std::string line = "cd '" + folder.string() + "' && " + VELTROX_COMMAND + " " + arguments +
                           " </dev/null >/dev/null 2>'" + errors.string() + "'";
  const int raw = std::system(line.c_str());
  Ran r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(errors);
  std::ostringstream text;
  text << in.rdbuf();
  r.errors = text.str();
  return r;
}

fs::path hallIn(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path from = fs::path(VELTROX_SOURCE_DIR) / "examples" / "hall";
  for (const char* name : {"VELTROX.INI", "hall.ray", "veltrox.mat", "omni.spk", "loudspeaker.spk"})
    fs::copy_file(from / name, folder / name);
  return folder;
}

// The file without the lines that tell when it was written and how long
// the run took.
std::string withoutClock(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::string kept;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Date ", 0) == 0 || line.rfind("Time ", 0) == 0 ||
        line.rfind("Processing time ", 0) == 0)
      continue;
    kept += line + '\n';
  }
  return kept;
}

struct Settings {
  const char* name;
  const char* switches;
};
void PrintTo(const Settings& c, std::ostream* out) {
  *out << c.name;
}

class PartialTrace : public ::testing::TestWithParam<Settings> {};

TEST_P(PartialTrace, PartsGiveTheWholeRunsFiles) {
  testing::TempDir dir;
  const std::string switches = GetParam().switches;
  const fs::path whole = hallIn(dir.path() / "whole");
  ASSERT_EQ(run(whole, "trace hall " + switches).status, 0);

  // Each source alone, in a folder of its own, on another number of threads.
  for (const char* source : {"1", "2"}) {
    const fs::path alone = hallIn(dir.path() / (std::string("source") + source));
    ASSERT_EQ(run(alone, "trace hall " + switches + " --threads 3 --source " + source).status, 0);
    const std::string tag = source[0] == '1' ? "hall.__a" : "hall.__b";
    const std::string other = source[0] == '1' ? "hall.__b" : "hall.__a";
    EXPECT_EQ(withoutClock(alone / tag), withoutClock(whole / tag)) << "source " << source;
    EXPECT_FALSE(fs::exists(alone / other)) << "source " << source;
  }

  // Receivers 1-3 and 4-8, merged in the other order.
  const fs::path groups = hallIn(dir.path() / "groups");
  ASSERT_EQ(run(groups, "trace hall " + switches + " --receivers 1-3").status, 0);
  ASSERT_EQ(run(groups, "trace hall " + switches + " --threads 1 --receivers 4-8").status, 0);
  for (const std::string tag : {"__a", "__b"}) {
    const Ran merged = run(groups, "merge hall." + tag + " hall.r4-8." + tag + " hall.r1-3." + tag);
    ASSERT_EQ(merged.status, 0) << merged.errors;
    EXPECT_EQ(withoutClock(groups / ("hall." + tag)), withoutClock(whole / ("hall." + tag))) << tag;
  }
}

INSTANTIATE_TEST_SUITE_P(Hall, PartialTrace,
                         ::testing::Values(Settings{"AsBundled", ""},
                                           Settings{"PlainReflections", "-R-1 -N0 -D0"},
                                           Settings{"RandomisedDiffuseDiffracting", "-R2 -N1 -D2"}),
                         [](const ::testing::TestParamInfo<Settings>& info) {
                           return std::string(info.param.name);
                         });

// With SaveAll off the groups share one file for all sources, hall.___,
// whose statistics cover both sources.
TEST(PartialTrace, GroupsOfTheFileOfAllSources) {
  testing::TempDir dir;
  const fs::path whole = hallIn(dir.path() / "whole");
  ASSERT_EQ(run(whole, "trace hall -A0").status, 0);
  const fs::path groups = hallIn(dir.path() / "groups");
  ASSERT_EQ(run(groups, "trace hall -A0 --receivers 6-8").status, 0);
  ASSERT_EQ(run(groups, "trace hall -A0 --receivers 1-5").status, 0);
  ASSERT_EQ(run(groups, "merge hall.___ hall.r1-5.___ hall.r6-8.___").status, 0);
  EXPECT_EQ(withoutClock(groups / "hall.___"), withoutClock(whole / "hall.___"));
}

struct Refusal {
  const char* name;
  const char* arguments;
  int status;
  const char* message;
};
void PrintTo(const Refusal& c, std::ostream* out) {
  *out << c.name;
}

class RefusedPart : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedPart, NothingIsWritten) {
  testing::TempDir dir;
  const fs::path hall = hallIn(dir.path() / "hall");
  const Ran r = run(hall, GetParam().arguments);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_NE(r.errors.find(GetParam().message), std::string::npos) << r.errors;
  for (const char* name : {"hall.__a", "hall.__b", "hall.___", "hall.r1-3.__a"})
    EXPECT_FALSE(fs::exists(hall / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Hall, RefusedPart,
    ::testing::Values(
        Refusal{"SaveAllOff", "trace hall -A0 --source 1", 1, "only with SaveAll on"},
        Refusal{"NoSuchSource", "trace hall --sources 2-3", 1, "There is no source 3"},
        Refusal{"NoSuchReceiver", "trace hall --receivers 1-9", 1, "There is no receiver 9"},
        Refusal{"HitsOfAGroup", "trace hall -S1 --receivers 1-3", 1, "does not record hits"},
        Refusal{"EscapedRays", "trace hall -E1 --source 1", 1, "does not log escaped rays"},
        Refusal{"SourceZero", "trace hall --source 0", 2, "--source needs a number"},
        Refusal{"BackwardsRange", "trace hall --receivers 5-3", 2, "--receivers needs"},
        Refusal{"TwoRanges", "trace hall --source 1 --sources 1-2", 2, "given twice"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrox
