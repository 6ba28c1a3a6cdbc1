// Regression cases of the propagation step: rules whose faults the broader
// tests did not show.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "room_text.h"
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
  cell.make(apex, a + side * width, a + (side * c + up * s) * width, a + (side * c - up * s) * width, 0);
  return cell;
}

// A wall at x = 3 with a door (material 2) at y 1..1.8, z -0.5..0.5, and
// three far faces, so that nothing becomes a screen on its own.
std::string wallWithDoor() {
  const std::string wall =
      std::string(" Wall\n") + rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 1) +
      rooms::face({{3, 1, -0.5}, {3, 1.8, -0.5}, {3, 1.8, 0.5}, {3, 1, 0.5}}, 2, 0, "Door") + " End\n";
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

}  // namespace
}  // namespace veltrox
