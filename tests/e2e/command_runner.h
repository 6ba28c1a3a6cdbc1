// Running the veltrox command and host programs as processes of their own,
// on tiny rooms in a temporary directory: the helpers the end-to-end tests
// share.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../run/tiny_rooms.h"
#include "support/temp_dir.h"

namespace veltrox::e2e {

using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line with standard input from /dev/null.
inline Outcome run(const std::string& commandLine, const TempDir& dir) {
  const std::string errFile = (dir.path() / ".stderr").string();
  const std::string full = commandLine + " </dev/null 2>" + errFile;
  Outcome o;
  std::FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return o;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  o.err = dir.read(".stderr");
  return o;
}

inline std::string command() {
  return VELTROX_COMMAND;
}

// A flat loudspeaker: ten bands of 100 dB, the same in every direction.
inline std::string flatSpeaker() {
  std::string s = "Test speaker\nflat\n\n\nBands,10\n";
  for (int band = 1; band <= 10; ++band) {
    s += "Band," + std::to_string(band) + "\n\nPower,dB,100\n\n\n\n";
    for (int row = 0; row < 18; ++row) {
      s += "Row," + std::to_string(row);
      for (int column = 0; column < 36; ++column) s += ",1";
      s += "\n";
    }
  }
  return s;
}

// A directory holding everything a run reads.
inline void writeHall(const TempDir& dir, const std::string& model) {
  for (const auto& [name, content] : testing::runFiles()) dir.write(name, content);
  dir.write("omni.spk", flatSpeaker());
  dir.write("hall.ray", model);
}

// The command's option that runs it in the directory.
inline std::string in(const TempDir& dir) {
  return " -C " + dir.path().string();
}

// Starts the command with standard error to a file, waits until the run is
// tracing, sends the signal and returns how the process ended. With
// `ignored` the command starts with the signal ignored, as a shell starts a
// background job; with `secondsToEnd`, the time from the signal to the end
// of the process.
inline int signalDuringRun(const TempDir& dir, const std::string& args, int signal,
                           bool ignored = false, double* secondsToEnd = nullptr) {
  const std::string err = (dir.path() / ".stderr").string();
  const pid_t child = fork();
  if (child == 0) {
    if (ignored) ::signal(signal, SIG_IGN);
    std::freopen("/dev/null", "r", stdin);
    std::freopen(err.c_str(), "w", stderr);
    const std::string line = "exec " + command() + args;
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dir.read(".stderr").find("Tracing ...") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, signal);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) {
      if (secondsToEnd)
        *secondsToEnd =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

}  // namespace veltrox::e2e
