/*
 * Checks the table that owns the microphones and finds them by index. addReceiver numbers them
 * from 1 and leaves slot 0 empty, whereas set places one at a chosen index or in the first empty
 * slot. An index without a microphone gives null, even beyond the capacity.
 */
#include "results/microphone_table.h"

#include <gtest/gtest.h>

#include "model/receiver.h"
#include "run/library.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

TEST(MicrophoneTable, IsEmptyWithFourSlotsAtAttach) {
  ScopedLibrary lib;
  MicrophoneTable& table = *lib.lib().microphones;
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.capacity(), 4u);
  EXPECT_EQ(table.at(0), nullptr);
  EXPECT_EQ(table.at(100), nullptr);
}

TEST(MicrophoneTable, ReceiversTakeIndicesFromOne) {
  ScopedLibrary lib;
  MicrophoneTable table;
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(table.addReceiver(Ray::along(AxisY, {double(i), 0, 0}), testing::libraryClasses()));
  EXPECT_EQ(table.count(), 5u);
  EXPECT_EQ(table.at(0), nullptr);
  for (std::uint32_t i = 1; i <= 5; ++i) {
    ASSERT_NE(table.at(i), nullptr);
    // The loop above put x = 0 in slot 1, so slot i holds x = i - 1.
    EXPECT_EQ(table.at(i)->position.x, double(i - 1));
    EXPECT_EQ(table.at(i)->axis, AxisY);
  }
  // Slot 4 made the four slots grow to 4 * 3/2 + 1, slot 5 is inside them.
  EXPECT_EQ(table.capacity(), 7u);
}

TEST(MicrophoneTable, ReceiversFromTheModelsEntities) {
  ScopedLibrary lib;
  MicrophoneTable table;
  ASSERT_TRUE(table.addReceiver(Receiver({1, 1, 1}, {1, 4, 1}), testing::libraryClasses()));
  ASSERT_NE(table.at(1), nullptr);
  EXPECT_EQ(table.at(1)->position, Vector3(1, 1, 1));
  EXPECT_EQ(table.at(1)->axis, AxisY);
}

// Growth depends on the index asked for: slot 10 gives 10 * 3/2 + 1 = 16 slots. FirstEmptySlot
// then finds slot 0, which addReceiver would have skipped. Setting slot 10 again replaces its
// microphone, so the count stays at 2.
TEST(MicrophoneTable, SetGrowsLikeAPointerArray) {
  ScopedLibrary lib;
  MicrophoneTable table;
  EXPECT_EQ(table.set(std::make_unique<Microphone>(testing::libraryClasses()), 10), 10u);
  EXPECT_EQ(table.capacity(), 16u);
  EXPECT_EQ(table.set(std::make_unique<Microphone>(testing::libraryClasses()), FirstEmptySlot), 0u);
  EXPECT_EQ(table.set(std::make_unique<Microphone>(testing::libraryClasses()), 10),
            10u);  // replaces
  EXPECT_EQ(table.count(), 2u);
}

// The hit at 10 ms fills the early sum and class 10, so both have something to lose. resetAll
// empties the microphones but keeps them; clear removes them, and numbering starts from 1 again.
TEST(MicrophoneTable, ResetAllAndClear) {
  ScopedLibrary lib;
  MicrophoneTable& table = *lib.lib().microphones;
  table.addReceiver(Ray(), testing::libraryClasses());
  table.addReceiver(Ray(), testing::libraryClasses());
  for (std::uint32_t i = 1; i <= 2; ++i) {
    table.at(i)->histogram.setDirect(0.0);
    table.at(i)->hit(Spectrum(1.0), 0.01, 1, Ray::along(AxisY, {}));
  }
  table.resetAll();
  EXPECT_EQ(table.at(1)->earlySum, Spectrum());
  EXPECT_EQ(table.at(2)->histogram.classes()[10], Spectrum());
  table.clear();
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.at(1), nullptr);
  EXPECT_TRUE(table.addReceiver(Ray(), testing::libraryClasses()));
  EXPECT_NE(table.at(1), nullptr);
}

}  // namespace
}  // namespace veltrox
