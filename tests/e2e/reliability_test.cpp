// The command and host programs under hostile conditions, as separate
// processes: hosts that end in every order, inputs that never end or make no
// sense, signals during endless pyramids, full disks, cut files, symbolic
// links at the output names and models of too many sources.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Each case of the hostile tables runs under this limit: an endless loop
// fails the case instead of the whole test run.
const std::string limited = "timeout -s KILL 60 ";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void writeRoom(const TempDir& dir, const std::string& inside = testing::oneSource) {
  writeHall(dir, testing::boxRoom(inside + testing::oneReceiver));
}

// --- hosts -------------------------------------------------------------

struct HostCase {
  bool linked;         // linked at build time rather than loaded
  int calls;           // Trace calls before the end
  const char* where;   // main: calls and end on the main thread; thread: on a second one
  const char* ending;  // return from main, exit, or dlclose first
};

std::string hostName(const ::testing::TestParamInfo<HostCase>& info) {
  const HostCase& c = info.param;
  return std::string(c.linked ? "Linked" : "Loaded") + std::to_string(c.calls) + "Calls" +
         (std::string(c.where) == "main" ? "Main" : "Thread") + c.ending;
}

std::vector<HostCase> hostCases() {
  std::vector<HostCase> cases;
  for (bool linked : {false, true})
    for (int calls : {0, 1, 2})
      for (const char* where : {"main", "thread"})
        for (const char* ending : {"return", "exit", "dlclose"})
          if (!linked || std::string(ending) != "dlclose")
            cases.push_back({linked, calls, where, ending});
  return cases;
}

class HostLifecycle : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostLifecycle, TheHostEndsNormallyWithItsOutputFlushed) {
  const HostCase& c = GetParam();
  TempDir dir;
  writeRoom(dir);
  const std::string host = c.linked ? VELTROX_LIFECYCLE_HOST_LINKED : VELTROX_LIFECYCLE_HOST;
  const Outcome o =
      run("cd " + dir.path().string() + " && " + host + " " + VELTROX_LIBRARY + " " +
              std::to_string(c.calls) + " " + c.where + " " + c.ending + " 'hall -L0 -H1'",
          dir);
  EXPECT_EQ(o.status, 0) << o.err;
  // The last line sits in the host's stdio buffer until the exit flushes it.
  EXPECT_NE(o.out.find(std::string("ended by ") + c.ending + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(count(o.out, "Trace=1\n"), static_cast<std::size_t>(c.calls)) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostLifecycle, ::testing::ValuesIn(hostCases()), hostName);

// --- hostile inputs ----------------------------------------------------

struct HostileCase {
  const char* name;
  void (*prepare)(const TempDir& dir);
  const char* args;  // after "veltrox -C DIR"
  int status;
  const char* message;  // part of standard error
};

void speakerIsDevZero(const TempDir& dir) {
  writeRoom(dir, "Source 2 2 1.5 5 4 1.5 0 /dev/zero\n");
}
void modelIsDevZero(const TempDir& dir) {
  writeRoom(dir);
  fs::remove(dir.path() / "hall.ray");
  fs::create_symlink("/dev/zero", dir.path() / "hall.ray");
}
void materialsAreDevZero(const TempDir& dir) {
  writeRoom(dir);
  fs::remove(dir.path() / "veltrox.mat");
  fs::create_symlink("/dev/zero", dir.path() / "veltrox.mat");
}
void parametersAreDevZero(const TempDir& dir) {
  writeRoom(dir);
  fs::remove(dir.path() / "VELTROX.INI");
  fs::create_symlink("/dev/zero", dir.path() / "VELTROX.INI");
}
void listNamesDevZero(const TempDir& dir) {
  writeRoom(dir);
  dir.write("list.txt", "\nsum.ray\n/dev/zero\n");
}
void listIsDevZero(const TempDir& dir) {
  writeRoom(dir);
  fs::create_symlink("/dev/zero", dir.path() / "list.txt");
}
void listedFilesMissing(const TempDir& dir) {
  writeRoom(dir);
  dir.write("list.txt", "\nsum.ray\nnone.__a\nnone.__b\n");
}
void modelIsAFolder(const TempDir& dir) {
  writeRoom(dir);
  fs::create_directory(dir.path() / "folder.ray");
}
void hugeDiffraction(const TempDir& dir) {
  writeRoom(dir);
  dir.write("VELTROX.INI", "[Parameters]\nDiffraction = 1e309\n");
}
void coldParameterFile(const TempDir& dir) {
  writeRoom(dir);
  dir.write("VELTROX.INI", "[Parameters]\nTemperature = -300\n");
}
void plainRoom(const TempDir& dir) {
  writeRoom(dir);
}

const HostileCase hostileCases[] = {
    {"SpeakerFileIsDevZero", speakerIsDevZero, " trace hall -L0 -H1", 0,
     "Can't load /dev/zero: Using omnidirectional source"},
    {"ModelIsDevZero", modelIsDevZero, " trace hall -L0 -H1", 1, "Word longer than"},
    {"MaterialsAreDevZero", materialsAreDevZero, " trace hall -L0 -H1", 0, "Writing hall.__a"},
    {"ParametersAreDevZero", parametersAreDevZero, " trace hall -L0 -H1", 0, "Writing hall.__a"},
    {"SumListNamesDevZero", listNamesDevZero, " sum list.txt", 1,
     "No results file of list.txt could be summed"},
    {"SumListIsDevZero", listIsDevZero, " sum list.txt", 1, "is longer than 1048576 bytes"},
    {"SumOfMissingFiles", listedFilesMissing, " sum list.txt", 1,
     "No results file of list.txt could be summed"},
    {"ModelIsAFolder", modelIsAFolder, " trace folder -L0", 1, "Can't open the model file"},
    {"TemperatureBelowAbsoluteZero", plainRoom, " trace hall -L0 -C-300", 1,
     "Temperature -300 C is not a temperature above absolute zero"},
    {"TemperatureOfTheParameterFile", coldParameterFile, " trace hall -L0", 1,
     "Temperature -300 C is not"},
    {"PrecisionZero", plainRoom, " trace hall -L0 -P0", 1,
     "Precision 0 s is not a time above zero"},
    {"PrecisionNegative", plainRoom, " trace hall -L0 -P-0.5", 1, "Precision -0.5 s is not"},
    {"TimeNotANumber", plainRoom, " trace hall -L0 -T1e999", 1, "Time inf s is not a number"},
    {"DiffractionBeyondEveryNumber", hugeDiffraction, " trace hall -L0 -H2", 0, "Writing hall.__a"},
};

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsWithItsMessageAndStatus) {
  const HostileCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  const Outcome o = run(limited + command() + in(dir) + c.args, dir);
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  // A refused run writes no results.
  if (c.status != 0) {
    EXPECT_FALSE(dir.exists("hall.__a"));
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInput, ::testing::ValuesIn(hostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reliability, SignalsEndAPyramidOfAHugeHistoryAtOnce) {
  // A closed box keeps every pyramid for its 2^31 reflections; on one
  // thread and on several.
  for (const char* threads : {" --threads 1", " --threads 3"}) {
    for (int signal : {SIGTERM, SIGINT}) {
      TempDir dir;
      writeRoom(dir);
      double seconds = -1;
      const int status =
          signalDuringRun(dir, in(dir) + " trace hall -L2 -H2147483647" + std::string(threads),
                          signal, false, &seconds);
      ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << dir.read(".stderr");
      EXPECT_EQ(WTERMSIG(status), signal);
      // Far more than a pyramid check needs, far less than one pyramid.
      EXPECT_LT(seconds, 10.0) << threads;
      EXPECT_FALSE(dir.exists("hall.__a"));
    }
  }
}

// --- files -------------------------------------------------------------

// A folder on which writing fails once some 50 kB are written: a small tmpfs
// (when the test may mount one), or a file-size limit on the command.
class FullDisk {
 public:
  FullDisk(const TempDir& dir, bool tmpfs) : folder_(dir.path() / "disk") {
    fs::create_directory(folder_);
    mounted_ = tmpfs && geteuid() == 0 &&
               mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=96k,nr_inodes=64") == 0;
  }
  ~FullDisk() {
    if (mounted_) umount(folder_.c_str());
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& folder() const { return folder_; }
  // The command line, limited when there is no small disk.
  std::string limit(const std::string& commandLine) const {
    if (mounted_) return commandLine;
    return "sh -c 'trap \"\" XFSZ; ulimit -f 100; exec " + commandLine + "'";
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST(Reliability, AFullDiskLeavesThePreviousResultsAndTheirBackup) {
  for (bool tmpfs : {true, false}) {
    TempDir dir;
    writeRoom(dir);
    const FullDisk disk(dir, tmpfs);
    if (tmpfs && !disk.mounted()) continue;  // not root, or no mount in this container
    // The model lives on the small disk; its results fit there at Level 0.
    const fs::path model = disk.folder() / "hall.ray";
    fs::copy_file(dir.path() / "hall.ray", model);
    const std::string small = command() + in(dir) + " trace " + model.string() + " -L0 -H2";
    ASSERT_EQ(run(small, dir).status, 0);
    ASSERT_EQ(run(small, dir).status, 0);
    const std::string results = dir.read("disk/hall.__a");
    const std::string backup = dir.read("disk/hall.__a.bak");
    ASSERT_NE(results.find("Revision = 2"), std::string::npos);
    // Many receivers make a file far larger than the disk or the limit.
    std::string receivers;
    for (int i = 0; i < 200; ++i) receivers += testing::oneReceiver;
    dir.write("disk/hall.ray", testing::boxRoom(std::string(testing::oneSource) + receivers));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Outcome o = run(disk.limit(small), dir);
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_NE(o.err.find("Can't write to " + (disk.folder() / "hall.__a").string()),
                std::string::npos)
          << o.err;
      EXPECT_EQ(dir.read("disk/hall.__a"), results) << tmpfs;
      EXPECT_EQ(dir.read("disk/hall.__a.bak"), backup) << tmpfs;
    }
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.folder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hall.__a", "hall.__a.bak", "hall.ray"}));
  }
}

TEST(Reliability, EachSourceKeepsItsOwnBackup) {
  TempDir dir;
  writeRoom(dir, testing::threeSources);
  const std::string trace = command() + in(dir) + " trace hall -L0 -H1";
  ASSERT_EQ(run(trace, dir).status, 0);
  std::vector<std::string> first;
  for (const char* name : {"hall.__a", "hall.__b", "hall.__c"}) first.push_back(dir.read(name));
  ASSERT_EQ(run(trace, dir).status, 0);
  EXPECT_EQ(dir.read("hall.__a.bak"), first[0]);
  EXPECT_EQ(dir.read("hall.__b.bak"), first[1]);
  EXPECT_EQ(dir.read("hall.__c.bak"), first[2]);
  EXPECT_FALSE(dir.exists("hall.bak"));
  // One file for all sources keeps the one backup name.
  ASSERT_EQ(run(trace + " -A0", dir).status, 0);
  const std::string single = dir.read("hall.___");
  ASSERT_EQ(run(trace + " -A0", dir).status, 0);
  EXPECT_EQ(dir.read("hall.bak"), single);
}

// Results of three receivers, cut after the second receiver's block.
TEST(Reliability, ASumRefusesAResultsFileCutBetweenTwoBlocks) {
  TempDir dir;
  writeRoom(dir, std::string(testing::oneSource) + "Receiver 3 3 1.2 4 3 1.2\n" +
                     "Receiver 5 5 1.2 6 5 1.2\n");
  ASSERT_EQ(run(command() + in(dir) + " trace hall -L0 -H2", dir).status, 0);
  const std::string whole = dir.read("hall.__a");
  const std::size_t third = whole.find("[Microphone_3]");
  ASSERT_NE(third, std::string::npos) << whole;
  dir.write("cut.__a", whole.substr(0, third));
  dir.write("list.txt", "\nsum.ray\nhall.__a\ncut.__a\n");
  const Outcome o = run(command() + in(dir) + " sum list.txt", dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Unexpected End of File"), std::string::npos) << o.err;
  EXPECT_FALSE(dir.exists("sum.___"));
  // The whole file alone sums.
  dir.write("list.txt", "\nsum.ray\nhall.__a\n");
  EXPECT_EQ(run(command() + in(dir) + " sum list.txt", dir).status, 0);
}

// A link at an output name is replaced by the file; its target is never
// written.
TEST(Reliability, OutputFilesReplaceLinksAtTheirNames) {
  TempDir dir;
  writeRoom(dir);
  dir.write("target.txt", "keep\n");
  for (const char* name : {"hall.@_a", "sum.___", "escaped.ray", "ball.ray"})
    fs::create_symlink(dir.path() / "target.txt", dir.path() / name);
  fs::create_symlink(dir.path() / "nowhere.txt", dir.path() / "hall.__a");
  ASSERT_EQ(run(command() + in(dir) + " trace hall -L0 -H1 -S1 -E1 -B1", dir).status, 0);
  dir.write("list.txt", "\nsum.ray\nhall.__a\n");
  ASSERT_EQ(run(command() + in(dir) + " sum list.txt", dir).status, 0);
  EXPECT_EQ(dir.read("target.txt"), "keep\n");
  EXPECT_FALSE(dir.exists("nowhere.txt"));
  for (const char* name : {"hall.@_a", "sum.___", "hall.__a", "escaped.ray", "ball.ray"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / name))) << name;
  }
  EXPECT_NE(dir.read("sum.___").find("[Microphone_1]"), std::string::npos);
}

TEST(Reliability, AModelOfMoreSourcesThanNamesIsRefused) {
  TempDir dir;
  std::string sources;
  for (std::uint32_t i = 0; i <= 65536; ++i) sources += testing::oneSource;
  writeRoom(dir, sources);
  const Outcome o = run(limited + command() + in(dir) + " trace hall -L0 -H0", dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("holds 65537 sources; at most 65536 can be traced"), std::string::npos)
      << o.err.substr(0, 2000);
  EXPECT_FALSE(dir.exists("hall.__a"));
}

}  // namespace
}  // namespace veltrox
