#include "foundation/pointer_array.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace veltrox {
namespace {

// Records the order in which its objects are destroyed.
struct Tracked {
  Tracked(int id_, std::vector<int>* log_) : id(id_), log(log_) {}
  ~Tracked() { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

TEST(PointerArray, FirstEmptySlotsThenGrowthByHalfPlusOne) {
  std::vector<int> log;
  PointerArray<Tracked> a;
  EXPECT_EQ(a.capacity(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.set(new Tracked(i, &log)), unsigned(i));
  EXPECT_EQ(a.capacity(), 4u);
  EXPECT_EQ(a.set(new Tracked(4, &log)), 4u);
  EXPECT_EQ(a.capacity(), 7u);  // 4 * 3 / 2 + 1
  EXPECT_EQ(a.count(), 5u);
  EXPECT_EQ(a.at(4)->id, 4);
  EXPECT_EQ(a.at(5), nullptr);
  EXPECT_EQ(a.at(100), nullptr);
  EXPECT_EQ(a.at(NoIndex), nullptr);
}

TEST(PointerArray, SetAtAnIndexGrowsAndReplaces) {
  std::vector<int> log;
  PointerArray<Tracked> a;
  EXPECT_EQ(a.set(std::make_unique<Tracked>(1, &log), 10), 10u);
  EXPECT_EQ(a.capacity(), 16u);
  EXPECT_EQ(a.count(), 1u);
  // The first empty slot is 0 now, not the one after 10.
  EXPECT_EQ(a.set(new Tracked(2, &log)), 0u);
  a.set(new Tracked(3, &log), 10);
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(a.at(10)->id, 3);
  a.resize(8);  // never smaller
  EXPECT_EQ(a.capacity(), 16u);
  a.resize(20);
  EXPECT_EQ(a.capacity(), 20u);
  EXPECT_EQ(a.at(10)->id, 3);
}

TEST(PointerArray, RemoveAtMovesTheRestDownAndEverythingGoesLastFirst) {
  std::vector<int> log;
  {
    PointerArray<Tracked> a;
    for (int i = 0; i < 5; ++i) a.set(new Tracked(i, &log));
    a.removeAt(1);
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_EQ(a.count(), 4u);
    EXPECT_EQ(a.at(1)->id, 2);
    EXPECT_EQ(a.at(3)->id, 4);
    EXPECT_EQ(a.at(4), nullptr);
    a.removeAt(6);  // an empty slot: nothing destroyed, count unchanged
    EXPECT_EQ(a.count(), 4u);
    log.clear();
    a.removeAt(NoIndex);
    EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 0}));
    EXPECT_EQ(a.count(), 0u);
    a.set(new Tracked(9, &log));
    log.clear();
  }
  // The destructor destroys what is left.
  EXPECT_EQ(log, std::vector<int>{9});
}

}  // namespace
}  // namespace veltrox
