#include "run/entry_points.h"

#include <gtest/gtest.h>

#include <new>

#include "run/messages.h"
#include "run/progress_window.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

TEST(RunGuarded, RefusesASecondCallMadeFromADispatchedMessage) {
  ScopedLibrary scoped;
  scoped.windows.boxes.clear();  // the missing VELTROX.INI was reported at attach
  int inner = -1;
  int innerBodies = 0;
  const int outer = runGuarded([&] {
    scoped.windows.post([&] { inner = runGuarded([&] { ++innerBodies; }); });
    pumpMessages();
    EXPECT_EQ(scoped.lib().busy, 1);
  });
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(innerBodies, 0);
  EXPECT_EQ(scoped.lib().busy, 0);
  EXPECT_TRUE(scoped.windows.boxes.empty());
}

TEST(RunGuarded, AFailureEndsTheCallWithZeroAndLeavesTheLibraryReady) {
  ScopedLibrary scoped;
  scoped.windows.boxes.clear();  // the missing VELTROX.INI was reported at attach
  EXPECT_EQ(runGuarded([] { fatalError("Can't create %s", "hall.@_a"); }), 0);
  EXPECT_EQ(scoped.lib().busy, 0);
  ASSERT_EQ(scoped.windows.boxes.size(), 1u);
  EXPECT_EQ(scoped.windows.boxes[0].text, "Can't create hall.@_a");
  EXPECT_EQ(runGuarded([] { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(runGuarded([] { throw 42; }), 0);
  EXPECT_EQ(scoped.lib().busy, 0);
  EXPECT_EQ(runGuarded([] {}), 1);
}

}  // namespace
}  // namespace veltrox
