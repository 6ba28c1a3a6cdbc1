// Rooms and settings that make no acoustic sense still trace to an end, with
// finite histograms.
#include <gtest/gtest.h>

#include "room_text.h"
#include "traced_room.h"
#include "tracer/escaped_ray_log.h"

namespace veltrox {
namespace {

using testing::TracedRoom;

const std::string Box = rooms::boxFaces({4, 3, 2});

struct Case {
  const char* name;
  std::string body;
  int level;
  int history;
};

class BadRoom : public ::testing::TestWithParam<Case> {};

TEST_P(BadRoom, TracesToAnEndWithFiniteEnergy) {
  const Case& c = GetParam();
  TracedRoom room(rooms::model(c.body), "1 m, 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2, 20, 0.3\n",
                  [&](TraceSettings& s) {
                    s.Level = c.level;
                    s.History = c.history;
                    s.Diffusion = 1;
                    s.Diffraction = 2;
                    s.Time = 0.5;
                  });
  const SourceTraceStats stats = room.trace();
  EXPECT_LE(stats.escapes, stats.pyramids);
  EXPECT_TRUE(room.histogramsFinite());
}

const Vector3 S{1, 1, 1};
const std::string Src = rooms::source(S, {2, 1, 1});

INSTANTIATE_TEST_SUITE_P(
    Rooms, BadRoom,
    ::testing::Values(
        Case{"NoFaces", Src + rooms::receiver({2, 2, 2}), 2, -1},
        Case{"NoSources", Box + rooms::receiver({2, 2, 1}), 2, -1},
        Case{"NoReceivers", Box + Src, 2, -1}, Case{"NothingAtAll", "", 2, -1},
        Case{"ReceiverOnAFacePlane",
             Box + Src + rooms::receiver({4, 1.5, 1}) + rooms::receiver({2, 0, 1}), 3, -1},
        Case{"ReceiverAtTheSource", Box + Src + rooms::receiver(S), 3, -1},
        Case{"ReceiverOutside", Box + Src + rooms::receiver({9, 9, 9}), 3, -1},
        Case{"CoincidentFaces",
             Box + rooms::boxFaces({4, 3, 2}, 1) + Src + rooms::receiver({3, 2, 1}), 3, -1},
        Case{"OpenRoom",
             rooms::face({{-9, -9, 0}, {9, -9, 0}, {9, 9, 0}, {-9, 9, 0}}, 1) + Src +
                 rooms::receiver({3, 2, 1}),
             3, -1},
        Case{"HistoryZero", Box + Src + rooms::receiver({3, 2, 1}), 2, 0},
        Case{"HistoryBeyondSixteenBits", Box + Src + rooms::receiver({3, 2, 1}), 0, 65536}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BadInput, HistoryZeroTracesTheDirectSoundOnly) {
  TracedRoom room(rooms::model(Box + Src + rooms::receiver({3, 2, 1})), "", [](TraceSettings& s) {
    s.Level = 2;
    s.History = 0;
  });
  const SourceTraceStats stats = room.trace();
  EXPECT_EQ(stats.pyramids, 32);
  EXPECT_EQ(stats.steps, 32u);
  EXPECT_EQ(stats.sumReflections, 0.0);
  EXPECT_TRUE(room.microphone(1).histogram.directSeen());
}

TEST(BadInput, AHistoryOfSixteenBitsOrMoreStillEnds) {
  TracedRoom room(rooms::model(Box + Src + rooms::receiver({3, 2, 1})), "", [](TraceSettings& s) {
    s.Level = 0;
    s.History = 65536;
  });
  const SourceTraceStats stats = room.trace();
  EXPECT_EQ(stats.escapes, 0);
  EXPECT_EQ(stats.steps, 8u * 65537u);
  // The counted reflections keep their low 16 bits.
  EXPECT_EQ(stats.sumReflections, 0.0);
}

TEST(BadInput, AnOpenRoomLetsMostPyramidsEscapeAndLogsThem) {
  TracedRoom room(rooms::model(rooms::face({{-9, -9, 0}, {9, -9, 0}, {9, 9, 0}, {-9, 9, 0}}) + Src +
                               rooms::receiver({3, 2, 1})),
                  "", [](TraceSettings& s) {
                    s.Level = 2;
                    s.ErrorLog = 1;
                  });
  const SourceTraceStats stats = room.trace();
  EXPECT_EQ(stats.escapes, 32);
  std::istringstream in(room.lib().dir.read("escaped.ray"));
  int rays = 0;
  for (std::string line; std::getline(in, line);) rays += line.rfind(" Ray ", 0) == 0;
  EXPECT_EQ(rays, 32);
}

TEST(BadInput, NoPyramidLeavesAClosedBox) {
  TracedRoom room(rooms::model(Box + Src + rooms::receiver({3, 2, 1})), "1 m, 0.05\n",
                  [](TraceSettings& s) {
                    s.Level = 7;
                    s.Time = 0.3;
                    s.ErrorLog = 1;
                  });
  const SourceTraceStats stats = room.trace();
  EXPECT_EQ(stats.pyramids, 1024);
  EXPECT_EQ(stats.escapes, 0);
  EXPECT_EQ(room.lib().dir.read("escaped.ray"), "Entitylist\nEnd\n");
}

TEST(BadInput, LevelMinusOneWithoutALogTracesNothing) {
  TracedRoom room(rooms::model(Box + Src + rooms::receiver({3, 2, 1})), "",
                  [](TraceSettings& s) { s.Level = -1; });
  const SourceTraceStats stats = room.trace();
  EXPECT_EQ(stats.pyramids, 0);
  EXPECT_FALSE(room.microphone(1).histogram.directSeen());
}

TEST(BadInput, LevelMinusOneRetracesTheFirstLoggedRay) {
  TracedRoom room(rooms::model(Box + Src + rooms::receiver({3, 2, 1})), "", [](TraceSettings& s) {
    s.Level = -1;
    s.History = 3;
  });
  room.lib().dir.write("escaped.ray", "Entitylist\n Ray 2 1.5 1 0.6 0.8 0\nEnd\n");
  const SourceTraceStats stats = room.trace();
  EXPECT_EQ(stats.pyramids, 1);
  EXPECT_EQ(stats.escapes, 0);
  EXPECT_EQ(stats.steps, 4u);
  // Along (0.6, 0.8, 0) from (2, 1.5, 1): y = 3, x = 4, y = 0, then y = 3 again.
  EXPECT_NEAR(stats.sumLength, 1.875 + 0.875 / 0.6 + (3 - 0.875 / 0.6 * 0.8) / 0.8 + 3.75, 1e-9);
}

}  // namespace
}  // namespace veltrox
