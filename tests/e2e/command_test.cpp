// The veltrox command and a C host program, run as separate processes on
// tiny rooms in a temporary directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace veltrox {
namespace {

using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line with standard input from /dev/null.
Outcome run(const std::string& commandLine, const TempDir& dir) {
  const std::string errFile = (dir.path() / ".stderr").string();
  const std::string full = commandLine + " </dev/null 2>" + errFile;
  Outcome o;
  std::FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return o;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) o.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  o.err = dir.read(".stderr");
  return o;
}

std::string command() { return VELTROX_COMMAND; }

TEST(Command, HelpExplainsTheSwitchesAndTheFiles) {
  TempDir dir;
  const Outcome o = run(command() + " --help", dir);
  EXPECT_EQ(o.status, 0);
  for (const char* part : {"-C DIR", "trace MODEL", "sum LISTFILE", "filename[.ray] -Ab -Bb",
                           "Hn   maximun rays History (-1 = time)", "VELTROX.INI", "veltrox.mat", "veltrox.err",
                           "escaped.ray", "ball.ray", "Exit status"}) {
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
  }
}

TEST(Command, VersionAndUsageErrors) {
  TempDir dir;
  EXPECT_EQ(run(command() + " --version", dir).out, "veltrox 1.6\n");
  for (const char* args : {"", " frobnicate", " sum", " sum a b", " -C"}) {
    const Outcome o = run(command() + args, dir);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find("usage: veltrox"), std::string::npos) << args;
  }
  const Outcome missing = run(command() + " -C /no/such/dir trace hall", dir);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot change to /no/such/dir"), std::string::npos);
}

}  // namespace
}  // namespace veltrox
