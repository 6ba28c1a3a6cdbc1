// The veltrox command and a C host program, run as separate processes on
// tiny rooms in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "../run/tiny_rooms.h"
#include "command_runner.h"
#include "settings/key_table.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

using testing::TempDir;
using namespace e2e;

std::size_t lineCount(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(Command, HelpExplainsTheSwitchesAndTheFiles) {
  TempDir dir;
  const Outcome o = run(command() + " --help", dir);
  EXPECT_EQ(o.status, 0);
  for (const char* part :
       {"-C DIR", "trace MODEL", "sum LISTFILE", "filename[.ray] -Ab -Bb",
        "Hn   maximun rays History (-1 = time)", "-Kn appears", "VELTROX.INI", "veltrox.mat",
        "veltrox.err", "escaped.ray", "ball.ray", "Exit status"}) {
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
  }
  // The switches as the library's own usage text has them, from one table.
  EXPECT_NE(
      o.out.find("\n  " + switchSynopsis() + "\n" + switchLines("  ", "   ") + "  (b is 0 or 1"),
      std::string::npos);
}

TEST(Command, VersionAndUsageErrors) {
  TempDir dir;
  EXPECT_EQ(run(command() + " --version", dir).out, "veltrox 1.6\n");
  // Each usage error: status 2, its reason on the first line, then the usage.
  const std::pair<const char*, const char*> cases[] = {
      {"", "veltrox: no command given\n"},
      {" frobnicate", "veltrox: unknown command 'frobnicate'\n"},
      {" --frobnicate trace hall", "veltrox: unknown option --frobnicate\n"},
      {" -C", "veltrox: -C needs a directory\n"},
      {" sum", "veltrox: sum needs exactly one list file\n"},
      {" sum a b", "veltrox: sum needs exactly one list file\n"},
      {" dxf", "veltrox: dxf needs a model file and at most an output file\n"},
      {" dxf a b c", "veltrox: dxf needs a model file and at most an output file\n"},
      {" trace", "veltrox: trace needs a model file\n"},
      {" trace -L3 --threads 2", "veltrox: trace needs a model file\n"},
      {" report", "veltrox report: no results file given\n"},
      {" report a --csv --json", "veltrox report: --csv and --json exclude each other\n"},
  };
  for (const auto& [args, reason] : cases) {
    const Outcome o = run(command() + args, dir);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), reason) << args;
    EXPECT_NE(o.err.find("usage: veltrox"), std::string::npos) << args;
  }
  const Outcome missing = run(command() + " -C /no/such/dir trace hall", dir);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot change to /no/such/dir"), std::string::npos);
}

TEST(Command, EverySubcommandHasItsOwnHelp) {
  TempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"trace", "Hn   maximun rays History (-1 = time)"},
      {"sum", "Adds up the results files named in LISTFILE"},
      {"dxf", "Writes the model as a DXF drawing"},
      {"report", "usage: veltrox report RESULTS..."},
  };
  for (const auto& [sub, part] : cases) {
    const Outcome o = run(command() + " -C /no/such/dir " + sub + " --help", dir);
    EXPECT_EQ(o.status, 0) << sub;
    EXPECT_NE(o.out.find(part), std::string::npos) << sub << "\n" << o.out;
    EXPECT_EQ(o.out.find("Files read:"), std::string::npos) << sub;  // not the whole help
  }
}

TEST(Command, TracesEverySourceAndLeavesEveryFileAsked) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
  const Outcome o = run(command() + in(dir) + " trace hall -L2 -H5 -S2 -B1 -E1", dir);
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* name : {"hall.__a", "hall.__b", "hall.__c", "hall.@_a", "hall.@_b", "hall.@_c",
                           "ball.ray", "escaped.ray", "veltrox.err"}) {
    EXPECT_TRUE(dir.exists(name)) << name;
  }
  // Standard error is not a terminal: plain lines, no control characters.
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
  EXPECT_NE(o.err.find("Veltrox Trace 1.6 - hall.ray\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("source 3 of 3 (omni.spk): 32 of 32 pyramids"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Writing hall.__c\n"), std::string::npos);
  EXPECT_EQ(lineCount(dir.read("ball.ray")), 34u);  // header, 32 pyramids, End
  EXPECT_EQ(dir.read("veltrox.err"),
            "\nhall.ray\nLevel 2: the pyramids rain diffusely after 13 ms, within the early 80 ms; "
            "Level 8 keeps the "
            "early reflections specular\n");
}

TEST(Command, TheThreadsOptionChangesNothingInTheFiles) {
  std::map<std::string, std::string> first;
  for (const char* threads : {" --threads 1", " --threads=3", " --threads 0"}) {
    TempDir dir;
    writeHall(dir, testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
    const Outcome o = run(command() + in(dir) + " trace hall -L3" + threads + " -H6 -S3 -E1", dir);
    ASSERT_EQ(o.status, 0) << threads << o.err;
    std::map<std::string, std::string> files;
    for (const char* name : {"hall.__b", "hall.@_a", "hall.@_c", "escaped.ray"}) {
      std::string text = dir.read(name);
      // The run's date and processing time.
      std::istringstream lines(text);
      text.clear();
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("Date", 0) != 0 && line.rfind("Processing time", 0) != 0 &&
            !std::regex_match(line, std::regex("Time +=\\s*\\d+:\\d\\d:\\d\\d\\s*")))
          text += line + '\n';
      files[name] = text;
    }
    EXPECT_FALSE(files["hall.@_a"].empty());
    if (first.empty())
      first = files;
    else
      EXPECT_TRUE(files == first) << threads;
  }
  TempDir dir;
  for (const char* bad :
       {" trace hall --threads", " trace hall --threads two", " trace hall --threads=-1"}) {
    const Outcome o = run(command() + bad, dir);
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("--threads"), std::string::npos) << bad;
  }
}

TEST(Command, AMissingModelTracesNothingSaysSoAndFails) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(testing::oneReceiver));
  const Outcome o = run(command() + in(dir) + " trace nosuch -L0", dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("WARNING: Can't open the model file nosuch.ray"), std::string::npos)
      << o.err;
  EXPECT_FALSE(dir.exists("nosuch.__a"));
}

TEST(Command, AnInvalidSwitchEndsTheCommandBeforeAnythingIsLoaded) {
  for (const char* words : {" trace hall -L0 -K1 -L3", " trace -k hall", " trace hall -",
                            " trace hall --sorces 1-2", " trace hall -L1 --threads 2 -Z"}) {
    TempDir dir;
    writeHall(dir, testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
    const Outcome o = run(command() + in(dir) + words, dir);
    EXPECT_EQ(o.status, 2) << words;
    EXPECT_EQ(o.err.rfind("veltrox: invalid switch -", 0), 0u) << words << "\n" << o.err;
    EXPECT_NE(o.err.find("nothing traced\nVeltrox Trace parameters:\nfilename[.ray] -Ab"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("Hn\tmaximun rays History"), std::string::npos);
    // The library was not loaded: no error log, no results.
    EXPECT_FALSE(dir.exists("veltrox.err")) << words;
    EXPECT_FALSE(dir.exists("hall.__a")) << words;
  }
}

TEST(Command, ABlankLineInsideParametersIsWarnedAboutOnce) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  dir.write("VELTROX.INI", "[Parameters]\nLevel = 1\n\nTime = 0.5\nHistory = 2\n[Notes]\nA = b\n");
  const Outcome o = run(command() + in(dir) + " trace hall", dir);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string warning =
      "WARNING: VELTROX.INI, line 3: the blank line ends the paragraph [Parameters]; Time and "
      "every key after it are ignored\n";
  EXPECT_NE(o.err.find(warning), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("the blank line ends", o.err.find(warning) + warning.size()),
            std::string::npos)
      << o.err;
  // Level was read, Time was not.
  EXPECT_NE(dir.read("hall.__a").find("Level          = 1\nTime           = 1 s\n"),
            std::string::npos);
}

TEST(Command, ModelNamesWithSpacesAndQuotesReachTheLibraryWhole) {
  for (const char* name : {"big hall", "say \"hi\" hall", "\"quoted"}) {
    TempDir dir;
    writeHall(dir, testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
    std::filesystem::rename(dir.path() / "hall.ray", dir.path() / (std::string(name) + ".ray"));
    // The shell gets the name in single quotes; none of the names holds one.
    const Outcome o = run(command() + in(dir) + " trace '" + name + "' -L0 -H1", dir);
    EXPECT_EQ(o.status, 0) << name << "\n" << o.err;
    EXPECT_TRUE(dir.exists(std::string(name) + ".__a")) << name << "\n" << o.err;
  }
}

TEST(Command, AFatalErrorFailsTheCallAndTheCommandEndsNormally) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  std::filesystem::create_directory(dir.path() / "hall.@_a");
  const Outcome o = run(command() + in(dir) + " trace hall -L0 -S1", dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("ERROR: Can't create hall.@_a\n"), std::string::npos) << o.err;
  EXPECT_EQ(dir.read("veltrox.err"),
            "\nhall.ray\nLevel 0: the pyramids rain diffusely after 6 ms, within the early 80 ms; "
            "Level 8 keeps the "
            "early reflections specular\n");
}

TEST(Command, MissingParameterAndSpeakerFilesAreReportedAndTheRunGoesOn) {
  TempDir dir;
  dir.write("hall.ray", testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  const Outcome o = run(command() + in(dir) + " trace hall -L0 -H1", dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("ERROR: Can't find file VELTROX.INI\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("WARNING: Can't load omni.spk: Using omnidirectional source at 110 dB\n"),
            std::string::npos);
  EXPECT_TRUE(dir.exists("hall.__a"));
  EXPECT_EQ(
      dir.read("veltrox.err"),
      "\nhall.ray\nLevel 0: the pyramids rain diffusely after 6 ms, within the early 80 ms; Level "
      "8 keeps the "
      "early reflections specular\nCan't load omni.spk: Using omnidirectional source at 110 dB\n");
}

TEST(Command, AResultsFileThatCannotBeCreatedFailsTheCommand) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  // A directory in the results file's place that cannot be moved aside.
  std::filesystem::create_directories(dir.path() / "hall.__a");
  std::filesystem::create_directories(dir.path() / "hall.bak" / "full");
  const Outcome o = run(command() + in(dir) + " trace hall -L0 -H1", dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("ERROR: Can't create hall.__a\n"), std::string::npos) << o.err;
}

TEST(Command, SigtermStopsTheRunAfterThePyramidAndEndsTheCommandCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    TempDir dir;
    writeHall(dir, testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
    const int status = signalDuringRun(dir, in(dir) + " trace hall -L16 -H40 -E1", signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << dir.read(".stderr");
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_NE(
        dir.read(".stderr").find("veltrox: run stopped by a signal; no results file was written\n"),
        std::string::npos)
        << dir.read(".stderr");
    // Everything the run had open was finished before the signal was
    // handed on; the cancelled source wrote no results.
    EXPECT_FALSE(dir.exists("hall.__a"));
    const std::string escaped = dir.read("escaped.ray");
    EXPECT_EQ(escaped.substr(escaped.size() - 4), "End\n");
    EXPECT_EQ(dir.read("veltrox.err"), "\nhall.ray\n");
  }
}

TEST(Command, AnInterruptThatTheCommandIgnoresLeavesTheRunAlone) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
  const int status = signalDuringRun(dir, in(dir) + " trace hall -L10 -H40", SIGINT, true);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << dir.read(".stderr");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* name : {"hall.__a", "hall.__b", "hall.__c"})
    EXPECT_TRUE(dir.exists(name)) << name;
}

// The command on a terminal of its own (a pseudo-terminal whose other end
// the test reads and writes).
class OnTerminal {
 public:
  explicit OnTerminal(const std::string& args) {
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      const std::string line = "exec " + command() + args;
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~OnTerminal() {
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Reads until `text` has appeared after what was seen before; false after
  // 60 s or at the end of the output.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome()) return false;
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void interrupt() { kill(child_, SIGINT); }
  // Reads to the end of the output and returns the exit status, -1 when the
  // command did not exit.
  int exitStatus() {
    while (readSome()) {
    }
    int status = 0;
    waitpid(child_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& output() const { return output_; }

 private:
  bool readSome() {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the terminal's other end closed
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int master_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  std::string output_;
  std::size_t seen_ = 0;
};

TEST(Command, ACtrlCConfirmedOnATerminalCancelsSaysWhatWasKeptAndEndsWith130) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
  OnTerminal terminal(in(dir) + " trace hall -L16 -H40");
  // Answered no, the question changes nothing.
  ASSERT_TRUE(terminal.waitFor("Source 1 of 3")) << terminal.output();
  terminal.interrupt();
  ASSERT_TRUE(terminal.waitFor("Really want to cancel the calculation?")) << terminal.output();
  ASSERT_TRUE(terminal.waitFor("[y/N] "));
  terminal.type("n\n");
  ASSERT_TRUE(terminal.waitFor("Source 2 of 3")) << terminal.output();
  terminal.interrupt();
  ASSERT_TRUE(terminal.waitFor("[y/N] ")) << terminal.output();
  terminal.type("y\n");
  EXPECT_EQ(terminal.exitStatus(), 130) << terminal.output();
  EXPECT_NE(terminal.output().find(
                "veltrox: run cancelled; kept hall.__a (the sources finished before it)\r\n"),
            std::string::npos)
      << terminal.output();
  EXPECT_TRUE(dir.exists("hall.__a"));
  EXPECT_FALSE(dir.exists("hall.__b"));
}

TEST(Command, ACHostCallsEveryExportByName) {
  TempDir dir;
  writeHall(dir, testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  dir.write("list.txt", "\nsummed.___\nhall.__a\nhall.__a\n");
  const Outcome o = run("cd " + dir.path().string() + " && " + VELTROX_C_HOST + " " +
                            VELTROX_LIBRARY + " 'hall -L0 -H2' list.txt",
                        dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Trace=1\nTRACE=1\n_Z5TracePKc=1\nTRACER=1\nSum=1\nSUM=1\n_Z3SumPKc=1\nSUMMER=1\n");
  EXPECT_TRUE(dir.exists("hall.__a"));
  EXPECT_TRUE(dir.exists("summed.___"));
}

}  // namespace
}  // namespace veltrox
