#include "run/hit_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/fatal_error.h"
#include "settings/trace_settings.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

TEST(HitFile, TruncatedForEachFileOfItsOwnAppendedForOneFileOfAllSources) {
  ScopedLibrary scope;
  TraceSettings s;
  s.setModelFile("hall.ray");
  scope.dir.write("hall.@__", "old\n");
  s.SaveAll = 0;
  {
    HitFile hits;
    hits.open(s, 0);
    ASSERT_TRUE(hits.isOpen());
    std::fputs("first\n", hits.file());
    hits.open(s, 1);  // closes the first, appends for the next source
    EXPECT_EQ(hits.output().source, 1);
    std::fputs("second\n", hits.file());
    hits.close();
    EXPECT_FALSE(hits.isOpen());
    EXPECT_EQ(hits.output().file, nullptr);
    EXPECT_EQ(scope.dir.read("hall.@__"), "first\nsecond\n");

    s.SaveAll = 1;
    scope.dir.write("hall.@_b", "old\n");
    hits.open(s, 1);
    std::fputs("fresh\n", hits.file());
    hits.close();
    hits.close();
    EXPECT_EQ(scope.dir.read("hall.@_b"), "fresh\n");

    hits.open(s, 2);
    std::fputs("kept\n", hits.file());
  }
  // Left open: closed (and flushed) when the driver's file ends.
  EXPECT_EQ(scope.dir.read("hall.@_c"), "kept\n");
}

TEST(HitFile, AHitFileThatCannotBeCreatedIsFatal) {
  ScopedLibrary scope;
  TraceSettings s;
  s.setModelFile("no-such-dir/hall.ray");
  scope.windows.boxes.clear();  // those of the attach
  HitFile hits;
  EXPECT_THROW(hits.open(s, 0), FatalError);
  ASSERT_EQ(scope.windows.boxes.size(), 1u);
  EXPECT_EQ(scope.windows.boxes[0].text, "Can't create no-such-dir/hall.@_a");
  EXPECT_FALSE(hits.isOpen());
}

}  // namespace
}  // namespace veltrox
