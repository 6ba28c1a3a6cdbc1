// Every seed of the fuzzers and every input that ever made one fail, run
// through its reader in the ordinary (and the sanitizer) build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace veltrox::fuzz {
namespace {

namespace fs = std::filesystem;

struct TargetCase {
  const char* name;  // the folder under regressions/, and the fuzzer's name
  Target run;
  std::vector<const char*> seeds;  // files of the repository, as globs' results
};

// The seeds of each reader: the examples and the test fixtures.
std::vector<fs::path> seedFiles(const TargetCase& c) {
  std::vector<fs::path> files;
  const fs::path source = VELTROX_SOURCE_DIR;
  for (const char* seed : c.seeds) files.push_back(source / seed);
  const fs::path kept = source / "tests/fuzz/regressions" / c.name;
  for (const auto& entry : fs::directory_iterator(kept))
    if (entry.is_regular_file() && entry.path().filename() != ".gitkeep")
      files.push_back(entry.path());
  return files;
}

const TargetCase targets[] = {
    {"model", fuzzModel, {"examples/hall/hall.ray", "examples/screen/screen.ray"}},
    {"parameters", fuzzParameters, {"examples/hall/VELTROX.INI", "examples/sum/VELTROX.INI"}},
    {"materials", fuzzMaterials, {"examples/hall/veltrox.mat", "examples/screen/veltrox.mat"}},
    {"loudspeaker", fuzzLoudspeaker, {"examples/hall/loudspeaker.spk", "examples/hall/omni.spk"}},
    {"results",
     fuzzResults,
     {"tests/analysis/data/labelled.__a", "tests/analysis/data/unlabelled.__a",
      "tests/analysis/data/summed.___", "docs/report-example.__a"}},
    {"sum_list", fuzzSumList, {"examples/sum/hall.lst"}},
};

class Replay : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Replay, EverySeedAndKeptFailureReadsSafely) {
  const std::vector<fs::path> files = seedFiles(GetParam());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A memory error or undefined behaviour stops the sanitizer build here.
    EXPECT_EQ(GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
        << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, Replay, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrox::fuzz
