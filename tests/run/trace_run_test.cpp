// Whole Trace calls in-process, on tiny rooms, through the recording window
// system: what a run shows, writes and refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "results/microphone_table.h"
#include "run/entry_points.h"
#include "run/progress_window.h"
#include "settings/trace_settings.h"
#include "support/scoped_library.h"
#include "tiny_rooms.h"

namespace veltrox {
namespace {

namespace id = progress_control;
using testing::ScopedLibrary;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The value after "key = " in a results file, or "" when missing.
std::string valueOf(const std::string& file, const std::string& key) {
  for (const auto& line : lines(file)) {
    if (line.rfind(key, 0) == 0) {
      const auto eq = line.find("= ");
      if (eq != std::string::npos) return line.substr(eq + 2);
    }
  }
  return "";
}

struct Room {
  explicit Room(const std::string& model, const std::string& parameters = "")
      : scoped(withModel(model, parameters)) {
    scoped.windows.boxes.clear();
  }
  static std::map<std::string, std::string> withModel(const std::string& model,
                                                      const std::string& parameters) {
    auto files = testing::runFiles(parameters);
    files["hall.ray"] = model;
    return files;
  }
  bool exists(const char* name) const { return scoped.dir.exists(name); }
  std::string read(const char* name) const { return scoped.dir.read(name); }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& w : scoped.windows.writes) {
      if (w.id == id::Status) out.push_back(w.text);
    }
    return out;
  }
  ScopedLibrary scoped;
};

TEST(TraceRun, AModelWithoutSourcesTracesAndWritesNothing) {
  Room room(testing::boxRoom(testing::oneReceiver));
  EXPECT_EQ(traceCall("hall -L0 -E1"), 1);
  EXPECT_EQ(lines(room.read("escaped.ray")).size(), 2u);
  EXPECT_EQ(lines(room.read("escaped.ray")).back(), "End");
  EXPECT_FALSE(room.exists("hall.__a"));
  EXPECT_EQ(room.statuses(), std::vector<std::string>{"Loading..."});
  EXPECT_FALSE(room.scoped.windows.dialog()->alive);
  EXPECT_EQ(room.scoped.lib().busy, 0);
  // The run ends with the information sound.
  EXPECT_EQ(room.scoped.windows.beeps.back(), BoxIcon::Information);
}

TEST(TraceRun, TracesEverySourceAndShowsTheRunAsItGoes) {
  Room room(testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
  EXPECT_EQ(traceCall("hall -L0 -H3 -A1"), 1);
  for (const char* name : {"hall.__a", "hall.__b", "hall.__c"})
    EXPECT_TRUE(room.exists(name)) << name;
  EXPECT_FALSE(room.exists("hall.___"));
  const std::vector<std::string> perSource = {"Loading data for speaker ...",
                                              "Initializing receivers ...", "Tracing ..."};
  const auto statuses = room.statuses();
  ASSERT_GE(statuses.size(), 1u + 3 * 4);
  EXPECT_EQ(statuses[0], "Loading...");
  EXPECT_EQ(std::vector<std::string>(statuses.begin() + 1, statuses.begin() + 4), perSource);
  EXPECT_EQ(statuses[4], "Writing hall.__a");
  const auto& dialog = *room.scoped.windows.dialog();
  EXPECT_EQ(dialog.text(id::SourceNumber), "3 of 3");
  EXPECT_EQ(dialog.text(id::Current), "8");
  EXPECT_EQ(dialog.text(id::Total), "8");
  EXPECT_EQ(valueOf(room.read("hall.__b"), "Pyramids traced"), "8");
  EXPECT_EQ(valueOf(room.read("hall.__b"), "Mean history"), "3 reflections");
}

TEST(TraceRun, OneResultsFileForAllSourcesWhenSaveAllIsOff) {
  Room room(testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
  EXPECT_EQ(traceCall("hall -L0 -H2 -A0"), 1);
  EXPECT_TRUE(room.exists("hall.___"));
  EXPECT_FALSE(room.exists("hall.__a"));
  // Every pyramid of the three sources made two reflections.
  EXPECT_EQ(valueOf(room.read("hall.___"), "Mean history"), "2 reflections");
  EXPECT_EQ(valueOf(room.read("hall.___"), "Pyramids traced"), "8");
}

TEST(TraceRun, HistoryZeroTracesTheDirectSoundOnly) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  EXPECT_EQ(traceCall("hall -L1 -H0"), 1);
  const std::string results = room.read("hall.__a");
  EXPECT_EQ(valueOf(results, "Pyramids traced"), "16");
  EXPECT_EQ(valueOf(results, "Mean history"), "0 reflections");
  EXPECT_EQ(valueOf(results, "Mean free path"), "1e+09 m");
  EXPECT_EQ(valueOf(results, "Standard deviation"), "0 m");
}

TEST(TraceRun, TimeModeEndsAPyramidAfterTheStepThatPassesTheTime) {
  // From the middle of the box the eight diagonal pyramids meet a floor or
  // ceiling after 2 * sqrt(3) = 3.46 m and a side wall after 6.93 m in all;
  // 5 m of travel lies between.
  Room room(
      testing::boxRoom("Source 5 4 2 6 4 2 0 omni.spk\n" + std::string(testing::oneReceiver)));
  // Without diffusion: a scattered reflection would leave in a direction
  // of its own.
  EXPECT_EQ(traceCall("hall -L0 -H-1 -T0.014565 -N0"), 1);
  const std::string results = room.read("hall.__a");
  EXPECT_EQ(valueOf(results, "Mean history"), "1 reflections");
  EXPECT_EQ(valueOf(results, "Mean free path").substr(0, 4), "6.92");
}

TEST(TraceRun, CancelDuringTheSecondSourceKeepsTheFirstSourcesResults) {
  Room room(testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver));
  auto& windows = room.scoped.windows;
  windows.onWrite = [&](int control, const std::string& text) {
    if (control == id::SourceNumber && text == "2 of 3") windows.postQuitMessage(0);
  };
  EXPECT_EQ(traceCall("hall -L2 -H2 -A1 -E1"), 1);
  EXPECT_TRUE(room.exists("hall.__a"));
  EXPECT_FALSE(room.exists("hall.__b"));
  EXPECT_FALSE(room.exists("hall.__c"));
  // The second source's first update (pyramid 4) took the quit.
  EXPECT_EQ(windows.quitsTaken, 1);
  EXPECT_EQ(lines(room.read("escaped.ray")).back(), "End");
  EXPECT_TRUE(windows.boxes.empty());
}

TEST(TraceRun, TheCancelButtonAsksAndYesEndsTheRunWhichStillSucceeds) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  auto& windows = room.scoped.windows;
  windows.onWrite = [&](int control, const std::string& text) {
    if (control == id::Status && text == "Tracing ...") windows.press(CommandCancel);
  };
  windows.answers = {BoxAnswer::Yes};
  EXPECT_EQ(traceCall("hall -L2 -H2"), 1);
  ASSERT_EQ(windows.boxes.size(), 1u);
  EXPECT_EQ(windows.boxes[0].text, "Really want to cancel the calculation?");
  EXPECT_FALSE(room.exists("hall.__a"));
}

TEST(TraceRun, CancelAnsweredNoLetsTheRunFinish) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  auto& windows = room.scoped.windows;
  windows.onWrite = [&](int control, const std::string& text) {
    if (control == id::Status && text == "Tracing ...") windows.press(CommandCancel);
  };
  windows.answers = {BoxAnswer::No};
  EXPECT_EQ(traceCall("hall -L2 -H2"), 1);
  EXPECT_EQ(windows.boxes.size(), 1u);
  EXPECT_TRUE(room.exists("hall.__a"));
}

TEST(TraceRun, CallsMadeFromAMessageDuringARunAreRefused) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  auto& windows = room.scoped.windows;
  int trace = -1;
  int sum = -1;
  windows.onWrite = [&](int control, const std::string& text) {
    if (control == id::Status && text == "Tracing ...") {
      windows.post([&] {
        trace = traceCall("other -L5");
        sum = sumCall("list.txt");
      });
    }
  };
  EXPECT_EQ(traceCall("hall -L2 -H2"), 1);
  EXPECT_EQ(trace, 0);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(room.scoped.lib().settings->Level, 2);  // the refused call changed nothing
  EXPECT_TRUE(room.exists("hall.__a"));
  EXPECT_TRUE(windows.boxes.empty());
}

TEST(TraceRun, TraceIsRefusedFromAMessageDispatchedDuringASum) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  ASSERT_EQ(traceCall("hall -L0 -H1"), 1);
  room.scoped.dir.write("list.txt", "\nsummed.___\nhall.__a\n");
  int inner = -1;
  room.scoped.windows.post([&] { inner = traceCall("hall -L3"); });
  EXPECT_EQ(sumCall("list.txt"), 1);
  EXPECT_EQ(inner, 0);
  EXPECT_TRUE(room.exists("summed.___"));
  EXPECT_EQ(room.scoped.lib().busy, 0);
}

TEST(TraceRun, AQuitWhileLoadingDoesNotStopAModelWithReceivers) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  room.scoped.windows.postQuitMessage(0);
  EXPECT_EQ(traceCall("hall -L0 -H1"), 1);
  EXPECT_EQ(room.scoped.windows.quitsTaken, 1);
  EXPECT_TRUE(room.exists("hall.__a"));
}

TEST(TraceRun, AQuitWhileLoadingStopsAModelWithoutReceivers) {
  Room room(testing::boxRoom(testing::oneSource));
  room.scoped.windows.postQuitMessage(0);
  EXPECT_EQ(traceCall("hall -L0 -H1"), 1);
  EXPECT_FALSE(room.exists("hall.__a"));
  // Without the quit the sources are traced, receivers or not.
  EXPECT_EQ(traceCall("hall -L0 -H1"), 1);
  EXPECT_TRUE(room.exists("hall.__a"));
}

TEST(TraceRun, LevelMinusOneReplaysTheFirstEscapedRayOfTheFirstSourceOnly) {
  Room room(testing::openFloor(std::string(testing::threeSources) + testing::oneReceiver));
  EXPECT_EQ(traceCall("hall -L0 -H2 -E1"), 1);
  const std::string logged = room.read("escaped.ray");
  ASSERT_GT(lines(logged).size(), 2u);
  std::filesystem::remove(room.scoped.dir.path() / "hall.__a");
  room.scoped.windows.writes.clear();
  EXPECT_EQ(traceCall("hall -L-1"), 1);
  EXPECT_EQ(room.read("escaped.ray"), logged);
  EXPECT_FALSE(room.exists("hall.__a"));
  const auto& dialog = *room.scoped.windows.dialog();
  EXPECT_EQ(dialog.text(id::Total), "1");
  EXPECT_EQ(dialog.text(id::SourceNumber), "1 of 3");
}

TEST(TraceRun, AMissingModelIsReportedInTheRunAndFailsTheCall) {
  // A directory opens as a stream on POSIX but holds no model either.
  for (const std::string name : {"nosuch", "folder"}) {
    Room room(testing::boxRoom(testing::oneReceiver));
    std::filesystem::create_directory(room.scoped.dir.path() / "folder.ray");
    EXPECT_EQ(traceCall((name + " -L0").c_str()), 0);
    const auto& dialog = *room.scoped.windows.dialog();
    ASSERT_EQ(dialog.list.size(), 1u) << name;
    const std::string message = "Can't open the model file " + name + ".ray";
    EXPECT_EQ(dialog.list[0].rfind(message, 0), 0u) << dialog.list[0];
    EXPECT_NE(room.read("veltrox.err").find("\n" + name + ".ray\n" + message), std::string::npos);
    EXPECT_TRUE(room.scoped.windows.boxes.empty());
  }
}

TEST(TraceRun, AnInvalidSwitchShowsTheUsageAndTheRunGoesOn) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  room.scoped.lib().settings->Level = 1;
  EXPECT_EQ(traceCall("hall -K1 -L3"), 1);
  ASSERT_GE(room.scoped.windows.boxes.size(), 1u);
  EXPECT_EQ(room.scoped.windows.boxes[0].caption, "ERROR");
  EXPECT_NE(room.scoped.windows.boxes[0].text.find("Invalid parameter: K1"), std::string::npos);
  EXPECT_EQ(valueOf(room.read("hall.__a"), "Pyramids traced"), "16");  // Level 1 kept
}

TEST(TraceRun, AHitFileThatCannotBeCreatedEndsTheCallNotTheHost) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  std::filesystem::create_directory(room.scoped.dir.path() / "hall.@_a");
  EXPECT_EQ(traceCall("hall -L0 -H1 -S1 -E1"), 0);
  ASSERT_EQ(room.scoped.windows.boxes.size(), 1u);
  EXPECT_EQ(room.scoped.windows.boxes[0].text, "Can't create hall.@_a");
  EXPECT_EQ(room.scoped.lib().busy, 0);
  EXPECT_FALSE(room.scoped.windows.dialog()->alive);
  EXPECT_EQ(currentProgress(), nullptr);
  EXPECT_EQ(lines(room.read("escaped.ray")).back(), "End");
  // The library is ready for the next call.
  EXPECT_EQ(traceCall("hall -S-1"), 1);
  EXPECT_TRUE(room.exists("hall.__a"));
}

TEST(TraceRun, AResultsFileThatCannotBeCreatedFailsTheCall) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  // A directory in the results file's place that cannot be moved aside.
  std::filesystem::create_directories(room.scoped.dir.path() / "hall.__a");
  std::filesystem::create_directories(room.scoped.dir.path() / "hall.bak" / "full");
  EXPECT_EQ(traceCall("hall -L0 -H1"), 0);
  ASSERT_GE(room.scoped.windows.boxes.size(), 1u);
  EXPECT_EQ(room.scoped.windows.boxes.back().text, "Can't create hall.__a");
  EXPECT_EQ(room.scoped.lib().busy, 0);
}

TEST(TraceRun, AnEmptyCommandLineShowsTheUsageAndRunsThePreviousModel) {
  Room room(testing::boxRoom(std::string(testing::oneSource) + testing::oneReceiver));
  EXPECT_EQ(traceCall("  "), 0);  // no model yet: nothing traced, which is no success
  ASSERT_EQ(room.scoped.windows.boxes.size(), 1u);
  EXPECT_EQ(room.scoped.windows.boxes[0].text.rfind("Veltrox Trace parameters:", 0), 0u);
  EXPECT_EQ(traceCall("hall -L0 -H1"), 1);
  std::filesystem::remove(room.scoped.dir.path() / "hall.__a");
  EXPECT_EQ(traceCall(""), 1);
  EXPECT_TRUE(room.exists("hall.__a"));
}

TEST(TraceRun, TracerKeepsItsWindowAsTheParentOfLaterRuns) {
  Room room(testing::boxRoom(testing::oneReceiver));
  int host = 0;
  EXPECT_EQ(tracerCall(&host, nullptr, "hall -L0", 1), 1);
  EXPECT_EQ(room.scoped.windows.dialog()->parent, &host);
  EXPECT_EQ(traceCall("hall"), 1);
  EXPECT_EQ(room.scoped.windows.dialog()->parent, &host);
}

}  // namespace
}  // namespace veltrox
