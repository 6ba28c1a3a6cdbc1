#include "run/progress_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "settings/trace_settings.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

namespace id = progress_control;
using testing::ScopedLibrary;

struct RunFixture {
  ScopedLibrary scoped{{{"VELTROX.INI", "[Parameters]\n"}}};
  testing::RecordingWindowSystem& windows = scoped.windows;

  RunFixture() { windows.boxes.clear(); }

  std::vector<std::string> writesOf(int control) const {
    std::vector<std::string> out;
    for (const auto& w : windows.writes) {
      if (w.id == control) out.push_back(w.text);
    }
    return out;
  }
};

TEST(FormatDuration, RoundsToTheSecondAndKeepsLongHours) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "00:00:00"}, Case{0.49, "00:00:00"}, Case{0.5, "00:00:01"},
                        Case{59.5, "00:01:00"}, Case{3599.5, "01:00:00"}, Case{3661, "01:01:01"},
                        Case{360000, "100:00:00"}, Case{1e300, "596523:14:07"}}) {
    EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
  }
}

TEST(ProgressWindow, RefreshesAtEveryFourthPyramidWhenTheSecondChangesOrAtTheLast) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  progress.showSource("omni.spk", 1, 1);
  progress.startSource(8);
  run.windows.writes.clear();
  const int pumpsBefore = run.windows.pumps;
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(progress.update(i, 0, 0), 0);
  EXPECT_EQ(run.writesOf(id::Current), (std::vector<std::string>{"4", "8"}));
  EXPECT_EQ(run.windows.pumps - pumpsBefore, 2);
  // Counters that did not change are written only by the first refresh.
  EXPECT_EQ(run.writesOf(id::Escapes).size(), 1u);
  EXPECT_EQ(run.writesOf(id::Edges).size(), 1u);
}

TEST(ProgressWindow, SkipsRefreshesWithinTheSameSecond) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  progress.showSource("omni.spk", 1, 1);
  progress.startSource(64);
  run.windows.writes.clear();
  for (int i = 1; i <= 32; ++i) progress.update(i, 0, 0);
  run.windows.clock += 1000;
  for (int i = 33; i <= 64; ++i) progress.update(i, i / 10, 0);
  EXPECT_EQ(run.writesOf(id::Current), (std::vector<std::string>{"4", "36", "64"}));
  EXPECT_EQ(run.writesOf(id::Escapes), (std::vector<std::string>{"0", "3", "6"}));
}

TEST(ProgressWindow, OnePyramidNeitherRefreshesNorPumps) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  progress.startSource(1);
  run.windows.writes.clear();
  const int pumpsBefore = run.windows.pumps;
  EXPECT_EQ(progress.update(1, 0, 0), 0);
  EXPECT_TRUE(run.writesOf(id::Current).empty());
  EXPECT_EQ(run.windows.pumps, pumpsBefore);
}

TEST(ProgressWindow, EstimatesAreLinearForTheSourceAndTheRun) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  run.windows.clock = 1000;
  progress.showSource("a.spk", 1, 2);
  progress.startSource(64);  // the run starts at 1001
  run.windows.clock = 11000;
  progress.showSource("b.spk", 2, 2);
  progress.startSource(64);  // the second source at 11001
  for (int i = 1; i < 32; ++i) progress.update(i, 0, 0);
  run.windows.clock = 31001;
  run.windows.clockStep = 0;
  progress.update(32, 0, 0);
  const auto& dialog = *run.windows.dialog();
  EXPECT_EQ(dialog.text(id::RunElapsed), "00:00:30");
  EXPECT_EQ(dialog.text(id::RunEstimated), "00:00:40");  // 30 * 128 / 96
  EXPECT_EQ(dialog.text(id::SourceElapsed), "00:00:20");
  EXPECT_EQ(dialog.text(id::SourceEstimated), "00:00:40");
  EXPECT_EQ(progress.elapsed, 20.0);
  EXPECT_EQ(dialog.text(id::Speaker), "b.spk");
  EXPECT_EQ(dialog.text(id::SourceNumber), "2 of 2");
  EXPECT_EQ(dialog.text(id::Total), "64");
}

TEST(ProgressWindow, ShowsTheTitleIconAndParameters) {
  RunFixture run;
  auto& s = *run.scoped.lib().settings;
  s.ModelFile = "rooms/hall.ray";
  s.Level = 3;
  s.History = -1;
  s.Time = 1.5;
  s.Precision = 0.001;
  s.Humidity = 50;
  s.Diffraction = 2;
  s.RandomizeAfter = -1;
  s.Temperature = 20;
  ProgressWindow progress(nullptr, *library().settings);
  progress.setStatus("Loading...");  // before the window exists: kept and handed over
  progress.show();
  const auto& dialog = *run.windows.dialog();
  EXPECT_EQ(dialog.templateName, "StatusBox");
  EXPECT_EQ(dialog.icon, "VTRACE");
  EXPECT_EQ(dialog.title, "Veltrox Trace 1.6 - hall.ray");
  EXPECT_EQ(dialog.text(id::Status), "Loading...");
  EXPECT_EQ(dialog.broughtToTop, 1);
  const std::pair<int, const char*> expected[] = {{id::Level, "3"},      {id::History, "-1"},
                                                  {id::Time, "1.5"},     {id::Resolution, "0.001"},
                                                  {id::Humidity, "50"},  {id::Diffraction, "2"},
                                                  {id::Randomize, "-1"}, {id::Temperature, "20"}};
  for (const auto& [control, text] : expected) EXPECT_EQ(dialog.text(control), text) << control;
}

TEST(ProgressWindow, CancelAsksAndYesStopsAndRemovesTheWindow) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  progress.startSource(8);
  run.windows.answers.push_back(BoxAnswer::Yes);
  run.windows.press(CommandCancel);
  EXPECT_EQ(progress.update(1, 0, 0), 0);  // not pumped yet
  EXPECT_EQ(progress.update(4, 0, 0), 1);
  ASSERT_EQ(run.windows.boxes.size(), 1u);
  EXPECT_EQ(run.windows.boxes[0].caption, "Veltrox Trace");
  EXPECT_EQ(run.windows.boxes[0].text, "Really want to cancel the calculation?");
  EXPECT_EQ(run.windows.boxes[0].icon, BoxIcon::Question);
  EXPECT_EQ(run.windows.boxes[0].buttons, BoxButtons::YesNo);
  EXPECT_EQ(run.windows.beeps.back(), BoxIcon::Question);
  EXPECT_FALSE(run.windows.dialog()->alive);
  // Later texts are kept by the dialog object and never shown.
  const auto writes = run.windows.writes.size();
  progress.setStatus("Tracing ...");
  EXPECT_EQ(run.windows.writes.size(), writes);
  ASSERT_NE(progress.dialog()->storedText(id::Status), nullptr);
  EXPECT_EQ(progress.update(5, 0, 0), 1);
}

TEST(ProgressWindow, CancelAnsweredNoChangesNothing) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  progress.startSource(8);
  run.windows.answers.push_back(BoxAnswer::No);
  run.windows.press(CommandCancel);
  EXPECT_EQ(progress.update(4, 0, 0), 0);
  EXPECT_EQ(run.windows.boxes.size(), 1u);
  EXPECT_TRUE(run.windows.dialog()->alive);
  EXPECT_EQ(progress.update(8, 0, 0), 0);
}

TEST(ProgressWindow, TheClocksStandStillWhileTheCancelQuestionIsOpen) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  run.windows.clockStep = 0;
  run.windows.clock = 1000;
  progress.showSource("a.spk", 1, 1);
  run.windows.clockStep = 1;
  progress.startSource(8);  // at 1001
  run.windows.clockStep = 0;
  run.windows.clock = 3001;
  run.windows.answers.push_back(BoxAnswer::No);
  run.windows.boxOpenFor = 60000;  // a minute before No is clicked
  run.windows.press(CommandCancel);
  EXPECT_EQ(progress.update(4, 0, 0), 0);
  ASSERT_EQ(run.windows.boxes.size(), 1u);
  run.windows.clock += 3000;  // three more seconds of tracing
  EXPECT_EQ(progress.update(8, 0, 0), 0);
  const auto& dialog = *run.windows.dialog();
  EXPECT_EQ(dialog.text(id::SourceElapsed), "00:00:05");
  EXPECT_EQ(dialog.text(id::RunElapsed), "00:00:05");
  EXPECT_EQ(progress.elapsed, 5.0);
}

TEST(ProgressWindow, AQuitMessageStopsTheRunWithoutAQuestion) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  progress.startSource(8);
  run.windows.postQuitMessage(0);
  EXPECT_EQ(progress.update(4, 0, 0), 1);
  EXPECT_TRUE(run.windows.boxes.empty());
  EXPECT_EQ(run.windows.quitsTaken, 1);
}

TEST(PumpMessages, ReportsAQuitOnceAndDispatchesTheRest) {
  RunFixture run;
  int dispatched = 0;
  run.windows.post([&] { ++dispatched; });
  run.windows.postQuitMessage(3);
  run.windows.post([&] { ++dispatched; });
  EXPECT_EQ(pumpMessages(), 1);
  EXPECT_EQ(dispatched, 2);
  EXPECT_EQ(pumpMessages(), 0);
}

TEST(ProgressWindow, KeepsTheErrorListSortedAndSelectsANewFirstLine) {
  RunFixture run;
  run.scoped.lib().settings->ModelFile = "hall.ray";
  ProgressWindow progress(nullptr, *library().settings);
  progress.show();
  const int selectedAfter[] = {0, 0, 0};
  const char* lines[] = {"b", "c", "a"};
  for (int n = 0; n < 3; ++n) {
    boxDiagnostics().warn("%s", lines[n]);
    EXPECT_EQ(run.windows.dialog()->selected, selectedAfter[n]);
  }
  const auto& dialog = *run.windows.dialog();
  EXPECT_EQ(dialog.list, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(dialog.list[static_cast<std::size_t>(dialog.selected)], "a");
  EXPECT_TRUE(run.windows.boxes.empty());
  EXPECT_EQ(std::count(run.windows.beeps.begin(), run.windows.beeps.end(), BoxIcon::Exclamation),
            3);
  progress.close();
  EXPECT_EQ(run.scoped.dir.read("veltrox.err"), "\nhall.ray\nb\nc\na\n");
  // Between runs warnings are boxes again.
  boxDiagnostics().warn("outside");
  ASSERT_EQ(run.windows.boxes.size(), 1u);
  EXPECT_EQ(run.windows.boxes[0].caption, "WARNING");
}

TEST(ProgressWindow, TwoRunsAppendToOneErrorLogAndStartAfresh) {
  RunFixture run;
  auto& s = *run.scoped.lib().settings;
  run.scoped.dir.write("veltrox.err", "earlier\n");
  for (const char* model : {"hall.ray", "room.ray"}) {
    s.ModelFile = model;
    ProgressWindow progress(nullptr, *library().settings);
    progress.show();
    progress.startSource(4);
    run.windows.writes.clear();
    boxDiagnostics().warn("problem in %s", model);
    progress.update(4, 0, 0);
    // Each run's first refresh writes all counters, equal to zero or not.
    EXPECT_EQ(run.writesOf(id::Escapes), std::vector<std::string>{"0"});
    EXPECT_EQ(run.writesOf(id::Edges), std::vector<std::string>{"0"});
  }
  EXPECT_EQ(run.scoped.dir.read("veltrox.err"),
            "earlier\n\nhall.ray\nproblem in hall.ray\n\nroom.ray\nproblem in room.ray\n");
}

TEST(ProgressWindow, TakesTheActiveWindowAsParentWhenGivenNone) {
  RunFixture run;
  int host = 0;
  {
    ProgressWindow progress(nullptr, *library().settings);
    progress.show();
    EXPECT_EQ(run.windows.dialog()->parent, nullptr);
  }
  run.windows.active = &host;
  {
    ProgressWindow progress(nullptr, *library().settings);
    progress.show();
    EXPECT_EQ(run.windows.dialog()->parent, &host);
  }
  int given = 0;
  ProgressWindow progress(&given, *library().settings);
  progress.show();
  EXPECT_EQ(run.windows.dialog()->parent, &given);
}

TEST(ProgressWindow, GoesOnWithoutAWindowOrALog) {
  RunFixture run;
  std::filesystem::create_directory(run.scoped.dir.path() / "veltrox.err");  // cannot be opened
  run.windows.failDialogs = true;
  ProgressWindow progress(nullptr, *library().settings);
  EXPECT_FALSE(progress.logOpen());
  progress.show();
  progress.startSource(8);
  boxDiagnostics().warn("lost");
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(progress.update(i, 0, 0), 0);
  EXPECT_TRUE(run.windows.writes.empty());
  EXPECT_TRUE(run.windows.boxes.empty());
}

TEST(ProgressWindow, ClosingEndsKeepRunningAndTheWarningSink) {
  RunFixture run;
  ProgressWindow progress(nullptr, *library().settings);
  EXPECT_EQ(currentProgress(), &progress);
  EXPECT_EQ(keepRunning(), 1);
  EXPECT_EQ(currentWarningSink(), &progress);
  progress.show();
  EXPECT_NE(currentDialog(), nullptr);
  progress.close();
  EXPECT_EQ(currentProgress(), nullptr);
  EXPECT_EQ(keepRunning(), 0);
  EXPECT_EQ(currentWarningSink(), nullptr);
  EXPECT_EQ(currentDialog(), nullptr);
  EXPECT_FALSE(run.windows.dialog()->alive);
}

}  // namespace
}  // namespace veltrox
