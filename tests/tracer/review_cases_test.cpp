// Regression cases of the propagation step: rules whose faults the broader
// tests did not show.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "room_text.h"
#include "support/iso_air.h"
#include "traced_room.h"

namespace veltrox {
namespace {

using testing::TracedRoom;

// A narrow pyramid about `axis` from `apex`.
PyramidCell narrowCell(const Vector3& apex, const Vector3& axis, double width = 0.01) {
  const Vector3 a = unit(axis);
  const Vector3 side = std::fabs(a.z) < 0.9 ? unit(cross(a, AxisZ)) : unit(cross(a, AxisX));
  const Vector3 up = cross(side, a);
  const double c = std::cos(2 * std::numbers::pi / 3), s = std::sin(2 * std::numbers::pi / 3);
  PyramidCell cell;
  cell.make(apex, a + side * width, a + (side * c + up * s) * width,
            a + (side * c - up * s) * width, 0);
  return cell;
}

// A wall at x = 3 with a door (material 2) at y 1..1.8, z -0.5..0.5, and
// three far faces, so that nothing becomes a screen on its own; `flags` 1
// makes the wall's face a screen (the door keeps flags 0).
std::string wallWithDoor(int flags = 0) {
  const std::string wall =
      std::string(" Wall\n") +
      rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 1, flags) +
      rooms::face({{3, 1, -0.5}, {3, 1.8, -0.5}, {3, 1.8, 0.5}, {3, 1, 0.5}}, 2, 0, "Door") +
      " End\n";
  const std::string rest = rooms::face({{-9, -1, -1}, {-9, 1, -1}, {-9, 1, 1}, {-9, -1, 1}}) +
                           rooms::face({{9, -1, -1}, {9, 1, -1}, {9, 1, 1}, {9, -1, 1}}) +
                           rooms::face({{-9, -1, 8}, {-9, 1, 8}, {-8, 1, 8}});
  return wall + rest;
}

TEST(ReceiverRules, AReceiverBeyondADoorThePyramidIsAboutToMeetIsNotReached) {
  // The central ray meets the door; the receiver lies on the ray, behind it.
  // The door reflects (it is no screen), so nothing reaches the receiver from
  // this segment, just as behind the wall's own face.
  for (const Vector3 receiver : {Vector3{5, 2, 0.1}, Vector3{5, -1, 0.1}}) {
    TracedRoom room(rooms::model(wallWithDoor() + rooms::receiver(receiver)),
                    "1 wall, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n"
                    "2 door, 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n");
    room.microphones().resetAll();
    room.tracer->start(narrowCell({0, 0, 0}, receiver), Spectrum(1.0));
    ASSERT_EQ(room.tracer->propagate(0), 1);
    EXPECT_NEAR(room.tracer->pyramid().ray.origin.x, 3, 1e-12);
    EXPECT_EQ(room.totalEnergy(1), 0.0) << "receiver at y " << receiver.y;
  }
}

TEST(ReceiverRules, ADoorInAScreenLetsItsTransmittedSoundThrough) {
  // The wall is a screen: the receiver behind its door gets what passes
  // through the door (10 dB), as it gets what passes through the wall.
  const Vector3 receiver{5, 2, 0.1};
  TracedRoom room(rooms::model(wallWithDoor(1) + rooms::receiver(receiver)),
                  "1 wall, 0 0 0 0 0 0 0 0 0 0, 30 30 30 30 30 30 30 30 30 30\n"
                  "2 door, 0 0 0 0 0 0 0 0 0 0, 10 10 10 10 10 10 10 10 10 10\n",
                  [](TraceSettings& s) { s.Diffraction = 0; });
  room.microphones().resetAll();
  room.tracer->start(narrowCell({0, 0, 0}, receiver), Spectrum(1.0));
  ASSERT_EQ(room.tracer->propagate(0), 1);
  const double r = length(receiver);
  const double spread = testing::isoAirFactor(0, r) / (4 * std::numbers::pi * r * r);
  EXPECT_NEAR(room.totalEnergy(1, 0), spread / 10, spread * 1e-6);
}

TEST(HitRecords, ADiffuseShareThroughAScreenIsRecordedOnlyWithSaveDiffuseHits) {
  // After the reflection at x = 4 the receiver lies outside the pyramid,
  // behind a screen that lets a tenth through: it gets the diffuse share
  // through the screen, a diffuse hit like any other.
  const std::string screen =
      rooms::face({{2.5, 1.5, 0.1}, {2.5, 2.9, 0.1}, {2.5, 2.9, 1.9}, {2.5, 1.5, 1.9}}, 2, 1);
  const char* materials =
      "1 m, 0 0 0 0 0 0 0 0 0 0, 999.9, 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n"
      "2 s, 0 0 0 0 0 0 0 0 0 0, 10 10 10 10 10 10 10 10 10 10\n";
  for (const int save : {0, 1}) {
    TracedRoom room(
        rooms::model(rooms::boxFaces({4, 3, 2}, 1) + screen + rooms::receiver({1, 2.5, 1.5})),
        materials, [save](TraceSettings& s) {
          s.Diffusion = 1;
          s.HitLevel = 5;
          s.SaveDiffuseHits = save;
        });
    const std::string name = (room.lib().dir.path() / "h.txt").string();
    room.hits.file = std::fopen(name.c_str(), "w");
    room.microphones().resetAll();
    room.tracer->start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}, 0.05), Spectrum(1.0));
    ASSERT_EQ(room.tracer->propagate(0), 1);
    ASSERT_EQ(room.totalEnergy(1), 0.0);
    room.tracer->propagate(1);
    std::fclose(room.hits.file);
    room.hits.file = nullptr;
    EXPECT_GT(room.totalEnergy(1), 0.0);
    EXPECT_EQ(testing::parseHits(room.lib().dir.read("h.txt")).size(), save ? 1u : 0u)
        << "SaveDiffuseHits " << save;
  }
}

}  // namespace
}  // namespace veltrox
