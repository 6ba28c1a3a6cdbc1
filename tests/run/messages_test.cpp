#include "run/messages.h"

#include <gtest/gtest.h>

#include "support/recording_window_system.h"

namespace veltrox {
namespace {

using testing::RecordingWindowSystem;

TEST(Messages, BoxesHaveTheirCaptionsAndResults) {
  RecordingWindowSystem windows;
  EXPECT_EQ(boxDiagnostics().fail("Can't find file %s", "X.INI"), 0);
  EXPECT_EQ(boxDiagnostics().warnNow("Direct wave = 0"), 0);
  ASSERT_EQ(windows.boxes.size(), 2u);
  EXPECT_EQ(windows.boxes[0].caption, "ERROR");
  EXPECT_EQ(windows.boxes[0].text, "Can't find file X.INI");
  EXPECT_EQ(windows.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(windows.boxes[1].caption, "WARNING");
  EXPECT_EQ(windows.boxes[1].icon, BoxIcon::Exclamation);
  EXPECT_EQ(windows.beeps.size(), 2u);
}

TEST(Messages, FatalErrorShowsItsBoxThenEndsTheCallNotTheProcess) {
  RecordingWindowSystem windows;
  EXPECT_THROW(boxDiagnostics().fatalf("Can't create %s", "hall.@_a"), FatalError);
  ASSERT_EQ(windows.boxes.size(), 1u);
  EXPECT_EQ(windows.boxes[0].caption, "ERROR");
  EXPECT_EQ(windows.boxes[0].text, "Can't create hall.@_a");
}

TEST(Messages, WarningGoesToTheRunWhileOneIsUnderWay) {
  struct Collect : WarningSink {
    std::vector<std::string> lines;
    void addMessage(const char* text) override { lines.emplace_back(text); }
  } collect;
  RecordingWindowSystem windows;
  boxDiagnostics().warn("outside %d", 1);
  setWarningSink(&collect);
  boxDiagnostics().warn("inside %d", 2);
  setWarningSink(nullptr);
  ASSERT_EQ(windows.boxes.size(), 1u);
  EXPECT_EQ(windows.boxes[0].text, "outside 1");
  ASSERT_EQ(collect.lines.size(), 1u);
  EXPECT_EQ(collect.lines[0], "inside 2");
}

TEST(Messages, LongTextsAreCutSafely) {
  RecordingWindowSystem windows;
  const std::string huge(2000, 'x');
  boxDiagnostics().fail("%s", huge.c_str());
  ASSERT_EQ(windows.boxes.size(), 1u);
  EXPECT_EQ(windows.boxes[0].text.size(), MessageLimit);
}

}  // namespace
}  // namespace veltrox
