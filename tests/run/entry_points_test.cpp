#include "run/entry_points.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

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
  EXPECT_EQ(runGuarded([] { boxDiagnostics().fatalf("Can't create %s", "hall.@_a"); }), 0);
  EXPECT_EQ(scoped.lib().busy, 0);
  ASSERT_EQ(scoped.windows.boxes.size(), 1u);
  EXPECT_EQ(scoped.windows.boxes[0].text, "Can't create hall.@_a");
  EXPECT_EQ(runGuarded([] { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(runGuarded([] { throw 42; }), 0);
  EXPECT_EQ(scoped.lib().busy, 0);
  EXPECT_EQ(runGuarded([] {}), 1);
}

TEST(RunGuarded, OfTwoCallsStartedTogetherExactlyOneRuns) {
  ScopedLibrary scoped;
  for (int trial = 0; trial < 500; ++trial) {
    std::atomic<int> ready{0};
    std::atomic<int> bodies{0};
    std::atomic<int> returned{0};
    int results[2] = {-1, -1};
    const auto call = [&](int who) {
      // Both threads leave the spin together, so that their checks of the
      // busy flag meet.
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      results[who] = runGuarded([&] {
        bodies.fetch_add(1);
        // The call stays under way until the other call has returned (which
        // the loser does at once), however late its thread comes.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (returned.load() == 0 && std::chrono::steady_clock::now() < limit)
          std::this_thread::yield();
      });
      returned.fetch_add(1);
    };
    std::thread first(call, 0);
    std::thread second(call, 1);
    first.join();
    second.join();
    ASSERT_EQ(bodies.load(), 1) << "trial " << trial;
    ASSERT_EQ(results[0] + results[1], 1) << "trial " << trial;
  }
  EXPECT_EQ(scoped.lib().busy, 0);
}

}  // namespace
}  // namespace veltrox
