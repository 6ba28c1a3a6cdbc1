// Whole runs traced on 1, 2 and 7 threads: every file they write is the same
// text, the run's date and processing time aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "run/entry_points.h"
#include "run/progress_window.h"
#include "run/trace_driver.h"
#include "settings/trace_settings.h"
#include "support/scoped_library.h"
#include "tracer/classic_random.h"

namespace veltrox {
namespace {

namespace id = progress_control;

// A 10 x 8 x 4 m box whose wall at x = 10 has a door and a hole to the
// outside, a free-standing screen (obstructing, transmitting) between the
// sources and two of the receivers, and a receiver in the screen's plane.
const char* const Hall =
    "EntityList\n"
    "Face 0 1 4 0 0 0 10 0 0 10 8 0 0 8 0\n"
    "Face 0 1 4 0 0 4 0 8 4 10 8 4 10 0 4\n"
    "Face 0 1 4 0 0 0 0 8 0 0 8 4 0 0 4\n"
    "Wall\n"
    "Face 0 1 4 10 0 0 10 0 4 10 8 4 10 8 0\n"
    "Door 0 3 4 10 1 0 10 1 2 10 2 2 10 2 0\n"
    "Hole 0 0 4 10 5 1 10 5 3 10 7 3 10 7 1\n"
    "End\n"
    "Face 0 1 4 0 0 0 0 0 4 10 0 4 10 0 0\n"
    "Face 0 1 4 0 8 0 10 8 0 10 8 4 0 8 4\n"
    "Face 1 2 4 5 1 0.5 5 6 0.5 5 6 3 5 1 3\n"
    "Source 2 2 1.5 5 4 1.5 0 omni.spk\n"
    "Source 3 6 1.2 5 4 1.5 0 omni.spk\n"
    "Receiver 7 3 1.2 8 3 1.2\n"
    "Receiver 8 6.5 1.6 8 7 1.6\n"
    "Receiver 5 7 1.5 6 7 1.5\n"
    "End\n";

const char* const Materials =
    "1 Plaster, 0.1 0.1 0.1 0.1 0.12 0.15 0.2 0.2 0.2 0.2, 999.9, 0.3\n"
    "2 Screen, 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2, 6, 0.1\n"
    "3 Door, 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3, 12, 0\n";

using Files = std::map<std::string, std::string>;

// The lines naming the moment of the run ("Date", and "Time = hh:mm:ss", not
// the run's Time parameter) or how long it took differ between any two runs.
bool isClockLine(const std::string& line) {
  if (line.rfind("Date", 0) == 0 || line.rfind("Processing time", 0) == 0) return true;
  static const std::regex clock("Time +=\\s*\\d+:\\d\\d:\\d\\d\\s*");
  return std::regex_match(line, clock);
}

std::string withoutClock(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (isClockLine(line)) continue;
    out += line + '\n';
  }
  return out;
}

struct TracedRun {
  // Every file of the run but the inputs and the error log.
  Files files;
  int quitsTaken = 0;
};

TracedRun traceWith(int threads, const std::string& commandLine, const std::string& parameters,
                    const std::function<void(testing::RecordingWindowSystem&)>& prepare = {}) {
  testing::ScopedLibrary scoped(
      {{"VELTROX.INI", "[Parameters]\nThreads = " + std::to_string(threads) + "\n" + parameters},
       {"veltrox.mat", Materials},
       {"hall.ray", Hall}});
  if (prepare) prepare(scoped.windows);
  // Each run as the first of a process: a randomised run's seed is a draw
  // from this thread's generator.
  threadRandom() = ClassicRandom();
  EXPECT_EQ(traceCall(commandLine.c_str()), 1);
  TracedRun run;
  Files& files = run.files;
  for (const auto& entry : std::filesystem::directory_iterator(scoped.dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "VELTROX.INI" || name == "veltrox.mat" || name == "hall.ray" ||
        name == ErrorLogName)
      continue;
    files[name] = withoutClock(scoped.dir.read(name.c_str()));
  }
  run.quitsTaken = scoped.windows.quitsTaken;
  return run;
}

Files runWith(int threads, const std::string& commandLine, const std::string& parameters) {
  return traceWith(threads, commandLine, parameters).files;
}

void expectSameFiles(const Files& expected, const Files& actual, int threads) {
  ASSERT_EQ(expected.size(), actual.size()) << threads << " threads";
  for (const auto& [name, text] : expected) {
    const auto it = actual.find(name);
    ASSERT_NE(it, actual.end()) << name << " missing with " << threads << " threads";
    EXPECT_TRUE(it->second == text) << name << " differs with " << threads << " threads";
  }
}

struct RunCase {
  const char* what;
  const char* commandLine;
  const char* parameters;
};

TEST(ParallelTrace, EveryFileIsTheSameForAnyNumberOfThreads) {
  const RunCase cases[] = {
      {"time mode, diffraction around two edges, diffuse hits saved",
       "hall -L4 -T0.15 -D2 -S3 -E1 -B1", "SaveDiffuseHits = 1\nPrecision = 0.0005\n"},
      {"reflection limit, no diffusion, one file for both sources",
       "hall -L4 -H12 -D1 -S2 -E1 -N0 -A0", ""},
      {"randomised reflections after the second", "hall -L3 -H30 -R2 -S4 -E1", ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Files literal = runWith(1, c.commandLine, c.parameters);
    ASSERT_TRUE(literal.count("hall.__b") || literal.count("hall.___"));
    ASSERT_TRUE(literal.count("escaped.ray"));
    // Some pyramids leave through the hole, some records reach the hit file.
    EXPECT_GT(std::count(literal.at("escaped.ray").begin(), literal.at("escaped.ray").end(), '\n'),
              4);
    const auto hits = literal.lower_bound("hall.@");
    ASSERT_NE(hits, literal.end());
    EXPECT_GT(std::count(hits->second.begin(), hits->second.end(), '\n'), 20) << hits->first;
    for (int threads : {2, 7})
      expectSameFiles(literal, runWith(threads, c.commandLine, c.parameters), threads);
  }
}

TEST(ParallelTrace, WithoutHitRecordsTheFilesAreTheSameForAnyNumberOfThreads) {
  const RunCase cases[] = {
      {"time mode, diffraction around two edges, diffusion", "hall -L5 -T0.15 -D2 -E1 -B1",
       "Precision = 0.0005\n"},
      {"reflection limit, one file per source", "hall -L5 -H12 -D1 -E1 -A1", ""},
      {"randomised reflections after the second", "hall -L4 -H30 -R2 -E1", ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Files literal = runWith(1, c.commandLine, c.parameters);
    ASSERT_TRUE(literal.count("hall.__b") || literal.count("hall.___"));
    EXPECT_EQ(literal.lower_bound("hall.@"), literal.lower_bound("hall.A"));
    for (int threads : {2, 7})
      expectSameFiles(literal, runWith(threads, c.commandLine, c.parameters), threads);
  }
}

TEST(ParallelTrace, ACancelledRunLeavesTheSameFilesForAnyNumberOfThreads) {
  // The quit posted when the second source starts is taken by the update
  // after its fourth pyramid (no pyramid reaches 16 reflections, so no pump
  // between steps swallows it): the pyramids traced ahead are dropped.
  const auto postQuit = [](testing::RecordingWindowSystem& windows) {
    windows.onWrite = [&windows](int control, const std::string& text) {
      if (control == id::SourceNumber && text == "2 of 2") windows.postQuitMessage(0);
    };
  };
  const char* line = "hall -L5 -H10 -S3 -E1 -B1";
  const TracedRun literal = traceWith(1, line, "", postQuit);
  EXPECT_EQ(literal.quitsTaken, 1);
  EXPECT_TRUE(literal.files.count("hall.__a"));
  EXPECT_FALSE(literal.files.count("hall.__b"));
  ASSERT_TRUE(literal.files.count("hall.@_b"));
  for (int threads : {2, 7}) {
    const TracedRun run = traceWith(threads, line, "", postQuit);
    expectSameFiles(literal.files, run.files, threads);
    EXPECT_EQ(run.quitsTaken, 1);
  }
}

TEST(ParallelTrace, TheThreadCountComesFromTheKeyOrTheCommandsVariable) {
  TraceSettings settings;
  ::unsetenv(ThreadsVariable);
  settings.Threads = 3;
  EXPECT_EQ(traceThreadCount(settings), 3u);
  settings.Threads = 1;
  EXPECT_EQ(traceThreadCount(settings), 1u);
  settings.Threads = 0;
  EXPECT_GE(traceThreadCount(settings), 1u);
  settings.Threads = -4;
  EXPECT_EQ(traceThreadCount(settings), traceThreadCount(TraceSettings{}));
  settings.Threads = 100000;
  EXPECT_EQ(traceThreadCount(settings), MaxTraceThreads);
  ::setenv(ThreadsVariable, "5", 1);
  settings.Threads = 1;
  EXPECT_EQ(traceThreadCount(settings), 5u);
  // Anything but a whole number is ignored.
  for (const char* text : {"", "two", "-1", "4x"}) {
    ::setenv(ThreadsVariable, text, 1);
    EXPECT_EQ(traceThreadCount(settings), 1u) << text;
  }
  ::unsetenv(ThreadsVariable);
}

TEST(ParallelTrace, TheThreadsKeyIsReadButNotWrittenToTheResults) {
  const Files files = runWith(2, "hall -L0 -H2", "");
  ASSERT_TRUE(files.count("hall.__a"));
  EXPECT_EQ(files.at("hall.__a").find("Threads"), std::string::npos);
}

}  // namespace
}  // namespace veltrox
