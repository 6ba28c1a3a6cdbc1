#include "run/dialog_box.h"

#include <gtest/gtest.h>

#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

TEST(DialogBox, KeepsTextsUntilTheWindowExistsAndHandsThemOverHighestFirst) {
  ScopedLibrary scoped;
  int parent = 0;
  ModelessDialog dialog(&parent, "StatusBox");
  dialog.setItemText(109, "Loading...");
  dialog.setItemLong(101, 12);
  dialog.setItemDouble(115, 0.25);
  dialog.setItemText(109, "Tracing ...");  // replaces the earlier text
  EXPECT_EQ(*dialog.storedText(109), "Tracing ...");
  EXPECT_EQ(dialog.storedText(108), nullptr);
  dialog.create();
  auto& windows = scoped.windows;
  ASSERT_NE(windows.dialog(), nullptr);
  EXPECT_EQ(windows.dialog()->parent, &parent);
  EXPECT_EQ(dialog.window(), windows.dialogHandle());
  EXPECT_EQ(currentDialog(), &dialog);
  ASSERT_EQ(windows.writes.size(), 3u);
  EXPECT_EQ(windows.writes[0].id, 115);
  EXPECT_EQ(windows.writes[0].text, "0.25");
  EXPECT_EQ(windows.writes[1].id, 109);
  EXPECT_EQ(windows.writes[2].text, "12");
  EXPECT_EQ(windows.dialog()->broughtToTop, 1);
  // Once the window exists, texts go to it at once.
  dialog.setItemInt(102, 64);
  EXPECT_EQ(windows.dialog()->text(102), "64");
  EXPECT_EQ(dialog.storedText(102), nullptr);
}

TEST(DialogBox, OkReadsTheControlsBackAndClosesCancelCloses) {
  ScopedLibrary scoped;
  auto& windows = scoped.windows;
  {
    ModelessDialog dialog(nullptr, "StatusBox");
    dialog.setItemText(103, "7");
    dialog.create();
    windows.setItemText(dialog.window(), 103, std::string(100, 'x'));
    windows.press(CommandOk);
    WindowMessage m;
    ASSERT_TRUE(windows.peekMessage(m));
    windows.dispatchMessage(m);
    EXPECT_FALSE(windows.dialog()->alive);
    EXPECT_FALSE(dialog.created());
    EXPECT_EQ(currentDialog(), nullptr);
    EXPECT_EQ(*dialog.storedText(103), std::string(79, 'x'));
  }
  ModelessDialog dialog(nullptr, "StatusBox");
  dialog.create();
  EXPECT_EQ(dialog.onCommand(CommandCancel), 1);
  EXPECT_FALSE(windows.dialog()->alive);
  EXPECT_EQ(dialog.onCommand(7), 0);
}

TEST(DialogBox, DestroyingACreatedDialogRemovesItsWindow) {
  ScopedLibrary scoped;
  {
    ModelessDialog dialog(nullptr, "StatusBox");
    dialog.create();
    EXPECT_TRUE(scoped.windows.dialog()->alive);
  }
  EXPECT_FALSE(scoped.windows.dialog()->alive);
  EXPECT_EQ(currentDialog(), nullptr);
}

}  // namespace
}  // namespace veltrox
