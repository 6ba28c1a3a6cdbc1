// One propagation step at a time: co-hits, the receiver rules, transmission,
// diffusion, randomised and pass-once reflections, and the hit records.
#include "tracer/tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "room_text.h"
#include "run/messages.h"
#include "support/allocation_counter.h"
#include "support/iso_air.h"
#include "traced_room.h"
#include "tracer/classic_random.h"
#include "tracer/pyramid_record.h"

namespace veltrox {
namespace {

using testing::HitRecord;
using testing::TracedRoom;

// A pyramid of small width about `axis` from `apex`, its edges evenly
// round the axis. Its axis must point well inside an octant: the receiver
// test rejects directions of the wrong sign at once.
PyramidCell narrowCell(const Vector3& apex, const Vector3& axis, double width = 0.05) {
  // The axis is normalised first, so that `width` is an offset at unit distance: 0.05 puts each
  // edge about 2.9 degrees off the axis, whatever the length of the vector passed in.
  const Vector3 a = unit(axis);
  // The cross product with the z axis vanishes for an axis along z, so a direction steeper than
  // 0.9 takes the x axis as its helper instead. Either way `side` is a unit vector square to `a`.
  const Vector3 side = std::fabs(a.z) < 0.9 ? unit(cross(a, AxisZ)) : unit(cross(a, AxisX));
  const Vector3 up = cross(side, a);
  // The cosine of 120 degrees is -0.5, so the three offsets side, side * c + up * s and side * c -
  // up * s add up to zero. The sum of the edges then points exactly along the axis.
  const double c = std::cos(2 * std::numbers::pi / 3), s = std::sin(2 * std::numbers::pi / 3);
  PyramidCell cell;
  cell.make(apex, a + side * width, a + (side * c + up * s) * width,
            a + (side * c - up * s) * width, 0);
  return cell;
}

// Points the central ray exactly along `direction` (the edge and corner
// tests need the exact tie).
void aim(Tracer& t, const Vector3& direction) {
  // Only the central ray changes; the edges stay as narrowCell made them. It is called after
  // start, which sets the pyramid up anew from its cell and would undo an earlier aim.
  t.pyramid().ray.direction = unit(direction);
}

// Starting from 1 in every band, the energy after a reflection reads directly as the product of
// the shares kept: 0.8 after a face that absorbs 20 %.
const Spectrum Unit(1.0);

// The box spans x 0..4, y 0..3 and z 0..2, with one material on all six faces. The expected mirror
// images and path lengths in the tests below follow from these planes.
std::string box(int material = 1) {
  return rooms::boxFaces({4, 3, 2}, material);
}

// A wall at x = 3 with a door (material 2) at y 1..1.8, z -0.5..0.5, and
// three far faces, so that nothing becomes a screen on its own; `flags` 1
// makes the wall's face a screen (the door keeps flags 0).
std::string wallWithDoor(int flags = 0) {
  // The door lies in the plane of the wall's face and inside its outline, between the Wall and End
  // lines, so the two are met as one surface. A ray from the origin meets it at x = 3, where the
  // point hit decides between the wall's and the door's material.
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

TEST(Propagate, AnEscapingPyramidReturnsZeroKeepsItsPathAndStillDeliversTheDirectSound) {
  // The only face is at x = -5, behind a pyramid that sets off towards +x, so there is nothing to
  // meet. The receiver lies on the axis: (1, 0.1, 0.1) times 3 is (3, 0.3, 0.3).
  TracedRoom room(rooms::model(rooms::face({{-5, -1, -1}, {-5, 1, -1}, {-5, 1, 1}, {-5, -1, 1}}) +
                               rooms::receiver({3, 0.3, 0.3})));
  room.microphones().resetAll();
  room.tracer->start(narrowCell({0, 0, 0}, {1, 0.1, 0.1}), Unit);
  // Propagate returns the number of faces the pyramid met. Zero means that it escaped, and the
  // checks below show that origin and path length then keep their values from before the step.
  EXPECT_EQ(room.tracer->propagate(0), 0);
  EXPECT_EQ(room.tracer->pyramid().pathLength, 0.0);
  EXPECT_EQ(room.tracer->pyramid().lastSegment, NotFound);
  EXPECT_EQ(room.tracer->pyramid().ray.origin, Vector3(0, 0, 0));
  EXPECT_TRUE(room.microphone(1).histogram.directSeen());
}

TEST(Propagate, EdgesAndCornersSendThePyramidBackAndAbsorbWithEveryFace) {
  // Materials 1..6 absorb 10 %, 20 %, ... 60 %.
  std::string materials;
  for (int m = 1; m <= 6; ++m) {
    // Each line is a material number, a name and ten absorption values. Material m absorbs 0.1 * m
    // in every band and so keeps 1 - 0.1 * m, which gives each face of the box a factor that can
    // be told apart in the product.
    materials += std::to_string(m) + " m,";
    for (int b = 0; b < 10; ++b) materials += rooms::number(0.1 * m, " ");
    materials += "\n";
  }
  TracedRoom room(rooms::model(rooms::boxFaces({4, 3, 2}, 1, 1)), materials,
                  [](TraceSettings& s) { s.HitLevel = 5; });
  Tracer& t = *room.tracer;
  // Towards the edge x = 4, y = 3 (materials 2 and 4).
  const Vector3 apex{2, 1.5, 1};
  // The apex is the centre of the box, so (2, 1.5, 0) leads to (4, 3, 1) on the edge. Its length
  // is 2.5 and its unit vector (0.8, 0.6, 0), hence the -0.8 expected after the turn.
  t.start(narrowCell(apex, {2, 1.5, 0}), Unit);
  // Normalising the axis and summing the edges can leave the ray a rounding error off the edge,
  // and it would then meet one face before the other.
  aim(t, {2, 1.5, 0});
  EXPECT_EQ(t.propagate(0), 2);
  EXPECT_NEAR(t.pyramid().energy.bands[3], 0.8 * 0.6, 1e-6);
  ASSERT_EQ(t.hitPath().count(), 2);
  // A co-hit adds one path entry for each face, both at the same point, so the path has more
  // entries than the pyramid has made steps.
  EXPECT_EQ(t.hitPath()[0].point, t.hitPath()[1].point);
  // The source is mirrored in both planes: 2 * 4 - 2 = 6 in x and 2 * 3 - 1.5 = 4.5 in y.
  EXPECT_NEAR(t.pyramid().virtualSource.x, 6, 1e-9);
  EXPECT_NEAR(t.pyramid().virtualSource.y, 4.5, 1e-9);
  EXPECT_NEAR(t.pyramid().ray.direction.x, -0.8, 1e-9);
  // Into the corner x = 4, y = 3, z = 2.
  t.start(narrowCell(apex, {2, 1.5, 1}), Unit);
  aim(t, {2, 1.5, 1});
  EXPECT_EQ(t.propagate(0), 3);
  // The third face, z = 2, has material 6 and keeps 0.4, so 0.8 * 0.6 * 0.4 = 0.192 is left after
  // a single step.
  EXPECT_NEAR(t.pyramid().energy.bands[0], 0.8 * 0.6 * 0.4, 1e-6);
  EXPECT_EQ(t.hitPath().count(), 3);
}

TEST(Propagate, ARoomEdgeMetAHairBeyondTheFirstFaceIsStillAnEdge) {
  // From (1, 1, 1) along (1, 0.3, 0.2) the sixth segment ends on the edge
  // x = 0, z = 0, where rounding puts the wall a hair beyond the floor
  // listed before it. Both are met: the pyramid turns back at the edge
  // instead of reflecting from the floor alone and leaving through the wall.
  TracedRoom room(rooms::model(box()));
  Tracer& t = *room.tracer;
  t.start(narrowCell({1, 1, 1}, {1, 0.3, 0.2}), Unit);
  std::vector<int> results;
  for (std::uint16_t order = 0; order < 6; ++order) results.push_back(t.propagate(order));
  // The pyramid meets x = 4 at (4, 1.9, 1.6), z = 2 at (2, 2.5, 2), then y = 3, x = 0 and x = 4 at
  // (4, 1.7, 0.8). From there it runs to (0, 0.5, 0), where the 2 counts wall and floor together.
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1, 2}));
  // The box is closed, so a zero at any later order would mean that the pyramid had slipped out
  // through an edge or a corner.
  for (std::uint16_t order = 6; order < 200; ++order) ASSERT_NE(t.propagate(order), 0) << order;
}

TEST(Propagate, AtMostFourCoincidentFacesCountAsCoHits) {
  std::string faces;
  for (int i = 0; i < 5; ++i)
    faces += rooms::face({{3, -1, -1}, {3, 1, -1}, {3, 1, 1}, {3, -1, 1}});
  TracedRoom room(rooms::model(faces));
  room.tracer->start(narrowCell({0, 0.1, 0.2}, {1, 0, 0}), Unit);
  // All five faces lie at the same distance from the apex, 3 m along x. The fifth is left out of
  // the count, which also bounds how many entries one step can add to the path.
  EXPECT_EQ(room.tracer->propagate(0), 4);
  EXPECT_TRUE(room.histogramsFinite());
}

TEST(Propagate, ASpecularReflectionMirrorsTheVirtualSourceAndSetsTheSegment) {
  TracedRoom room(rooms::model(box()));
  Tracer& t = *room.tracer;
  t.start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}), Unit);
  EXPECT_EQ(t.propagate(0), 1);
  const Pyramid& p = t.pyramid();
  // The source at x = 1 is mirrored in the plane x = 4: 2 * 4 - 1 = 7. The virtual source moves,
  // while the ray restarts from the point of reflection on the wall.
  EXPECT_NEAR(p.virtualSource.x, 7, 1e-12);
  EXPECT_NEAR(p.ray.origin.x, 4, 1e-12);
  EXPECT_LT(p.ray.direction.x, 0);
  // The wall is 3 m away along x, but the segment is measured along the slanted ray: 3 *
  // sqrt(1.0125), about 3.019 m. As it is the first segment, it is also the whole path.
  EXPECT_NEAR(p.lastSegment, 3 / unit({1, 0.1, 0.05}).x, 1e-9);
  EXPECT_EQ(p.pathLength, p.lastSegment);
  EXPECT_EQ(p.pathSquares, p.lastSegment * p.lastSegment);
  // Only the size of the normal's x is checked, since the plane may face either way.
  EXPECT_EQ(std::fabs(t.lastReflectionPlane().normal.x), 1.0);
}

TEST(Propagate, AReceiverOnTheLastReflectingPlaneGetsNothingFromThatOrder) {
  TracedRoom room(
      rooms::model(box() + rooms::receiver({4, 1.1, 1.05}) + rooms::receiver({2, 1.1, 1.05})));
  Tracer& t = *room.tracer;
  room.microphones().resetAll();
  // The width of 0.3 is needed for the reflected pyramid to hold both receivers. Seen from the
  // image at (7, 1, 1), its axis passes x = 2 at (2, 1.5, 1.25), about 0.45 m from the second
  // receiver; with the default 0.05 even the corners reach only some 0.25 m out.
  t.start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}, 0.3), Unit);
  ASSERT_EQ(t.propagate(0), 1);
  // The totals already hold what the first step delivered, so the second step is judged by the
  // difference. The first receiver also lies inside the reflected pyramid; it is left out because
  // it lies on the plane x = 4 just reflected from.
  const double before1 = room.totalEnergy(1), before2 = room.totalEnergy(2);
  t.propagate(1);
  EXPECT_EQ(room.totalEnergy(1), before1);
  EXPECT_GT(room.totalEnergy(2), before2);
}

TEST(Propagate, AReceiverBeyondTheFaceAboutToBeMetIsNotReachedUnlessTheFaceObstructs) {
  const std::string wall = rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 2);
  // Four entities and a receiver inside their box: no face becomes a screen
  // on its own.
  const std::string rest = rooms::face({{-9, -1, -1}, {-9, 1, -1}, {-9, 1, 1}, {-9, -1, 1}}) +
                           rooms::face({{9, -1, -1}, {9, 1, -1}, {9, 1, 1}, {9, -1, 1}}) +
                           rooms::face({{-9, -1, 8}, {-9, 1, 8}, {-8, 1, 8}}) +
                           rooms::receiver({5, 0.5, 0.5});
  // Material 2 absorbs nothing; its second list is the transmission loss, 10 dB in every band.
  // Both cases use the same table, so only the face's flag decides whether the loss applies.
  const char* materials = "2 wall, 0 0 0 0 0 0 0 0 0 0, 10 10 10 10 10 10 10 10 10 10\n";
  {
    TracedRoom room(rooms::model(wall + rest), materials);
    room.microphones().resetAll();
    room.tracer->start(narrowCell({0, 0, 0}, {1, 0.1, 0.1}), Unit);
    room.tracer->propagate(0);
    // The receiver is on the axis at x = 5 and the wall at x = 3. An ordinary face ends the
    // segment, and its 10 dB of transmission gives the receiver nothing.
    EXPECT_EQ(room.totalEnergy(1), 0.0);
  }
  {
    // Obstructing, the wall lets a tenth through (10 dB).
    const std::string screen = rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 2, 1);
    // Diffraction is switched off so that the total holds the transmitted sound alone and can be
    // compared with a closed formula.
    TracedRoom room(rooms::model(screen + rest), materials,
                    [](TraceSettings& s) { s.Diffraction = 0; });
    room.microphones().resetAll();
    room.tracer->start(narrowCell({0, 0, 0}, {1, 0.1, 0.1}), Unit);
    room.tracer->propagate(0);
    const double r = distance({5, 0.5, 0.5}, {0, 0, 0});
    // Direct sound of unit energy spread over a sphere of radius r, about 5.05 m here, with the
    // air absorption of band 0 over that distance. Ten decibels then divide it by ten.
    const double spread = testing::isoAirFactor(0, r) / (4 * std::numbers::pi * r * r);
    EXPECT_NEAR(room.totalEnergy(1, 0), spread / 10, spread * 1e-6);
  }
}

TEST(Propagate, AReceiverBeyondADoorThePyramidIsAboutToMeetIsNotReached) {
  // The central ray meets the door; the receiver lies on the ray, behind it.
  // The door reflects (it is no screen), so nothing reaches the receiver from
  // this segment, just as behind the wall's own face.
  for (const Vector3 receiver : {Vector3{5, 2, 0.1}, Vector3{5, -1, 0.1}}) {
    // At x = 3 the ray to (5, 2, 0.1) is at (3, 1.2, 0.06), inside the door, and the ray to (5,
    // -1, 0.1) at (3, -0.6, 0.06), on the wall itself. Both must give the same answer.
    TracedRoom room(rooms::model(wallWithDoor() + rooms::receiver(receiver)),
                    "1 wall, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n"
                    "2 door, 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n");
    room.microphones().resetAll();
    // With a width of 0.01 the pyramid is only about 3 cm wide at the wall, so it lies wholly on
    // the door or wholly on the wall and does not straddle the door's rim.
    room.tracer->start(narrowCell({0, 0, 0}, receiver, 0.01), Unit);
    ASSERT_EQ(room.tracer->propagate(0), 1);
    EXPECT_NEAR(room.tracer->pyramid().ray.origin.x, 3, 1e-12);
    EXPECT_EQ(room.totalEnergy(1), 0.0) << "receiver at y " << receiver.y;
  }
}

TEST(Propagate, ADoorInAScreenLetsItsTransmittedSoundThrough) {
  // The wall is a screen: the receiver behind its door gets what passes
  // through the door (10 dB), as it gets what passes through the wall.
  const Vector3 receiver{5, 2, 0.1};
  // The two losses differ on purpose: through the door a tenth passes, through the wall's 30 dB
  // only a thousandth. The result therefore shows whose material was used.
  TracedRoom room(rooms::model(wallWithDoor(1) + rooms::receiver(receiver)),
                  "1 wall, 0 0 0 0 0 0 0 0 0 0, 30 30 30 30 30 30 30 30 30 30\n"
                  "2 door, 0 0 0 0 0 0 0 0 0 0, 10 10 10 10 10 10 10 10 10 10\n",
                  [](TraceSettings& s) { s.Diffraction = 0; });
  room.microphones().resetAll();
  room.tracer->start(narrowCell({0, 0, 0}, receiver, 0.01), Unit);
  // The screen still reflects the pyramid itself: the step counts one face although the receiver
  // behind it is served.
  ASSERT_EQ(room.tracer->propagate(0), 1);
  const double r = length(receiver);
  const double spread = testing::isoAirFactor(0, r) / (4 * std::numbers::pi * r * r);
  EXPECT_NEAR(room.totalEnergy(1, 0), spread / 10, spread * 1e-6);
}

TEST(Propagate, AnOpaqueScreenTransmitsNothing) {
  const std::string screen = rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 2, 1);
  // The material line ends after the absorption list, without any transmission losses. Such a
  // screen lets nothing through, and with diffraction off nothing comes round its edges either.
  TracedRoom room(rooms::model(screen + rooms::receiver({5, 0.5, 0.5})),
                  "2 wall, 0 0 0 0 0 0 0 0 0 0\n", [](TraceSettings& s) { s.Diffraction = 0; });
  room.microphones().resetAll();
  room.tracer->start(narrowCell({0, 0, 0}, {1, 0.1, 0.1}), Unit);
  room.tracer->propagate(0);
  EXPECT_EQ(room.totalEnergy(1, 5), 0.0);
}

TEST(Propagate, LiteralDiffuseEnergyReachesReceiversOutsideThePyramidFromTheFirstOrderOn) {
  // Material 1 scatters half of every band.
  TracedRoom room(rooms::model(box() + rooms::receiver({1, 2.5, 1.5})),
                  "1 m, 0 0 0 0 0 0 0 0 0 0, 999.9, 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n",
                  [](TraceSettings& s) {
                    s.EnergyRules = EnergyRule::Literal;
                    s.Diffusion = 1;
                    s.HitLevel = 5;
                    s.Precision = 1e-5;
                  });
  const std::string name = (room.lib().dir.path() / "h.txt").string();
  // The tracer was given the address of `hits`, so a file set here takes effect without rebuilding
  // the tracer.
  room.hits.file = std::fopen(name.c_str(), "w");
  room.microphones().resetAll();
  Tracer& t = *room.tracer;
  t.start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}), Unit);
  t.propagate(0);
  // The receiver is outside the pyramid, and on the first segment there has been no reflection yet
  // to scatter any sound towards it.
  EXPECT_EQ(room.totalEnergy(1), 0.0);
  // A copy, because the next step overwrites the pyramid. The expected value needs the path,
  // energy and diffuse share as they stood when the second segment began.
  const Pyramid p = t.pyramid();
  EXPECT_GT(p.diffuse.bands[9], 0.5f - 1e-6f);
  t.propagate(1);
  // Scattered sound travels the path so far and then straight from the point of reflection to the
  // receiver: about 3.02 m to (4, 1.3, 1.15) and 3.25 m on, some 6.27 m in all.
  const double dist = p.pathLength + distance({1, 2.5, 1.5}, p.ray.origin);
  Spectrum expected = p.energy.distanceAttenuated(dist, 50);
  // The diffuse share scales the energy after the attenuation by distance, band by band.
  expected.applyFactor(p.diffuse, false);
  const ImpulseResponse& h = room.microphone(1).histogram;
  // The hit is filed by its time of arrival, distance over speed of sound. The very fine Precision
  // set above makes the classes narrow enough to look at this one arrival.
  const std::size_t k = h.classOf(dist / room.tracer->soundSpeed());
  EXPECT_NEAR(h.classes()[k].bands[4], expected.bands[4], expected.bands[4] * 1e-6);
  // The tolerance above is relative, so a zero expectation would let an empty class pass.
  EXPECT_GT(expected.bands[4], 0.0f);
  // Without SaveDiffuseHits the diffuse hit leaves no record.
  std::fclose(room.hits.file);
  // The tracer still points at `hits`; clearing the handle keeps a later step from writing to a
  // closed file.
  room.hits.file = nullptr;
  EXPECT_EQ(room.lib().dir.read("h.txt"), "");
}

TEST(HitRecords, HitLevelChoosesTheOrdersRecordedAndTheLineHasItsFormat) {
  TracedRoom room(
      rooms::model(box() + rooms::source({1, 1, 1}, {2, 1, 1}) + rooms::receiver({3, 2, 1.5})),
      "1 m, 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n", [](TraceSettings& s) {
        s.Level = 2;
        s.History = 3;
      });
  EXPECT_TRUE(room.traceWithHits().empty());
  room.settings().HitLevel = 1;
  // Each traceWithHits runs a session of its own with the current settings. Rebuilding renews the
  // room's own tracer, which writes the single line at the end of this test.
  room.rebuildTracer();
  const std::vector<HitRecord> direct = room.traceWithHits(0);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_TRUE(direct[0].path.empty());
  EXPECT_EQ(direct[0].receiver, 1);
  // Sources are counted from 0 in the calls and from 1 in the records, so source 0 is written as
  // 1.
  EXPECT_EQ(direct[0].source, 1);
  room.settings().HitLevel = 3;
  room.rebuildTracer();
  const std::vector<HitRecord> more = room.traceWithHits(0);
  // The direct sound and one reflection from each of the six faces make seven. HitLevel 3 records
  // orders 0, 1 and 2, hence at most two reflections in a path.
  EXPECT_GE(more.size(), 7u);
  for (const HitRecord& r : more) EXPECT_LE(r.path.size(), 2u);

  // The line itself.
  const std::string name = (room.lib().dir.path() / "one.txt").string();
  room.hits.file = std::fopen(name.c_str(), "w");
  room.hits.source = 2;
  room.tracer->start(narrowCell({1, 1, 1}, {1, 0, 0}), Unit);
  // One made-up reflection, on wall 2, with a coordinate small enough to need an exponent, so that
  // the line shows how such numbers are written.
  room.tracer->hitPath().push({4, 1.25, 1e-7}, 2);
  Spectrum e(0.5);
  e.bands[9] = 1.5e-8f;
  room.tracer->writeHitRecord(7, 0.0123456789, e);
  std::fclose(room.hits.file);
  room.hits.file = nullptr;
  // Receiver and source are padded to widths 4 and 3, and source 2 appears as 3. The time is cut
  // to six significant digits, then come the ten bands, the number of reflections and, for each,
  // its wall and point.
  EXPECT_EQ(room.lib().dir.read("one.txt"),
            "   7,  3,0.0123457,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,1.5e-08,1,2,4,1.25,1e-07\n");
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
    TracedRoom room(rooms::model(box() + screen + rooms::receiver({1, 2.5, 1.5})), materials,
                    [save](TraceSettings& s) {
                      s.Diffusion = 1;
                      s.HitLevel = 5;
                      s.SaveDiffuseHits = save;
                    });
    const std::string name = (room.lib().dir.path() / "h.txt").string();
    room.hits.file = std::fopen(name.c_str(), "w");
    room.microphones().resetAll();
    // The way out passes x = 2.5 at (2.5, 1.15, 1.075), below the screen's lower edge at y = 1.5,
    // so the first step reaches the wall. The line from there, (4, 1.3, 1.15), to the receiver
    // crosses the screen at (2.5, 1.9, 1.325).
    room.tracer->start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}, 0.05), Unit);
    ASSERT_EQ(room.tracer->propagate(0), 1);
    ASSERT_EQ(room.totalEnergy(1), 0.0);
    room.tracer->propagate(1);
    std::fclose(room.hits.file);
    room.hits.file = nullptr;
    // The energy arrives with either setting; SaveDiffuseHits decides only whether a record is
    // written for it.
    EXPECT_GT(room.totalEnergy(1), 0.0);
    EXPECT_EQ(testing::parseHits(room.lib().dir.read("h.txt")).size(), save ? 1u : 0u)
        << "SaveDiffuseHits " << save;
  }
}

TEST(HitRecords, ReceiversAreServedFromTheLastIndexToTheFirst) {
  TracedRoom room(
      rooms::model(box() + rooms::receiver({3, 1.3, 1.3}) + rooms::receiver({2, 1.2, 1.2})), "",
      [](TraceSettings& s) { s.HitLevel = 1; });
  const std::string name = (room.lib().dir.path() / "order.txt").string();
  room.hits.file = std::fopen(name.c_str(), "w");
  room.microphones().resetAll();
  // Both receivers lie inside the pyramid: the first on its axis, at (3, 1.3, 1.3), the second
  // 0.07 m off the axis at x = 2, where the nearest side is about 0.1 m away.
  room.tracer->start(narrowCell({1, 1, 1}, {1, 0.15, 0.15}, 0.2), Unit);
  room.tracer->propagate(0);
  std::fclose(room.hits.file);
  room.hits.file = nullptr;
  const auto hits = testing::parseHits(room.lib().dir.read("order.txt"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].receiver, 2);
  EXPECT_EQ(hits[1].receiver, 1);
}

TEST(Reflection, RandomizeAfterTiltsTheMirrorWithTheClassicDraws) {
  TracedRoom room(rooms::model(box()), "", [](TraceSettings& s) { s.RandomizeAfter = 0; });
  Tracer& t = *room.tracer;
  const PyramidCell cell = narrowCell({1, 1, 1}, {1, 0.1, 0.05});
  t.start(cell, Unit);
  // A copy of the thread's generator, taken before the step so that it yields the same draws as
  // the tracer is about to use. Drawing from the original here would shift the sequence.
  ClassicRandom predicted = threadRandom();
  ASSERT_EQ(t.propagate(0), 1);
  // The tracer reports the plane of the face itself, not the tilted one, so the tilt can be
  // rebuilt from its normal.
  const Plane face = t.lastReflectionPlane();
  const Vector3 n = face.normal;
  // The tilt grows with the cosine between the axis and the normal: close to 0.2 for this nearly
  // square hit, and towards zero for a grazing one.
  const double h = 0.2 * dot(unit(cell.shape.axis), n);
  // Each draw gives a value from 0 to 0.9999, which 1 - 2 * r turns into -0.9998 to 1. The draws
  // must be taken in the order x, y, z to match the tracer's.
  const double rx = (predicted.next() % 10000) * 0.0001;
  const double ry = (predicted.next() % 10000) * 0.0001;
  const double rz = (predicted.next() % 10000) * 0.0001;
  // The tilted plane goes through the point of reflection, so the pyramid still turns at the wall
  // and only its mirror image moves.
  const Plane tilted = Plane::fromNormalAndPoint(
      {n.x + h * (1 - 2 * rx), n.y + h * (1 - 2 * ry), n.z + h * (1 - 2 * rz)},
      t.pyramid().ray.origin);
  const Vector3 expected = mirrorInPlane(cell.apex, tilted);
  EXPECT_NEAR(distance(t.pyramid().virtualSource, expected), 0, 1e-9);
  // The untilted image would be (7, 1, 1). This shows that the tilt had an effect and that the
  // comparison above is not met by a plain reflection.
  EXPECT_GT(distance(t.pyramid().virtualSource, {7, 1, 1}), 1e-3);
  // Equal states mean that the step used exactly three draws; one more or fewer would change each
  // random number after it.
  EXPECT_EQ(threadRandom().state(), predicted.state());

  room.settings().RandomizeAfter = -1;
  // A negative value switches the tilt off. The new tracer is built after the change, and the
  // generator's state below must not move: a specular reflection draws nothing.
  Tracer specular(room.context());
  specular.start(cell, Unit);
  const std::uint32_t state = threadRandom().state();
  specular.propagate(0);
  EXPECT_NEAR(specular.pyramid().virtualSource.x, 7, 1e-12);
  EXPECT_EQ(threadRandom().state(), state);
}

TEST(Reflection, AWallLetsSoundThroughItsHolesAndReflectsFromItsDoors) {
  const std::string wall =
      std::string(" Wall\n") + rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 1) +
      rooms::face({{3, -0.5, -0.5}, {3, 0.5, -0.5}, {3, 0.5, 0.5}, {3, -0.5, 0.5}}, 0, 0, "Hole") +
      rooms::face({{3, 1, -0.5}, {3, 1.8, -0.5}, {3, 1.8, 0.5}, {3, 1, 0.5}}, 2, 0, "Door") +
      " End\n";
  const std::string back = rooms::face({{6, -3, -3}, {6, 3, -3}, {6, 3, 3}, {6, -3, 3}}, 3);
  TracedRoom room(rooms::model(wall + back),
                  "1 wall, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n"
                  "2 door, 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n"
                  "3 back, 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2\n",
                  [](TraceSettings& s) { s.HitLevel = 2; });
  // Four faces make two surfaces: the wall with its hole and door counts as one, the back wall as
  // the other.
  ASSERT_EQ(room.surfaces->slots.size(), 2u);
  Tracer& t = *room.tracer;
  struct Case {
    Vector3 direction;
    double reflectsAt;
    float kept;
    std::uint16_t wallIndex;
  };
  // At x = 3 the first ray is at (3, 0.15, 0.15), in the hole, and goes on to the back wall, which
  // keeps 0.8. The second is at y = 1.35, on the door, and keeps 0.5. The third, at (3, -0.9,
  // 0.9), meets the wall itself and keeps 0.9. A door is recorded with wall index 0, not with that
  // of its wall.
  for (const Case& c : {Case{{1, 0.05, 0.05}, 6, 0.8f, 2}, Case{{1, 0.45, 0.05}, 3, 0.5f, 0},
                        Case{{1, -0.3, 0.3}, 3, 0.9f, 1}}) {
    t.start(narrowCell({0, 0, 0}, c.direction, 0.01), Unit);
    ASSERT_EQ(t.propagate(0), 1);
    EXPECT_NEAR(t.pyramid().ray.origin.x, c.reflectsAt, 1e-12);
    EXPECT_FLOAT_EQ(t.pyramid().energy.bands[4], c.kept);
    ASSERT_EQ(t.hitPath().count(), 1);
    EXPECT_EQ(t.hitPath()[0].wallIndex, c.wallIndex);
  }
}

TEST(Reflection, APassOnceFaceIsCrossedOnceThenReflects) {
  // A pass-once pane at x = 2 inside a box; the pyramid crosses it on its way
  // out and reflects from it on the way back.
  const std::string pane = rooms::face({{2, -1, -1}, {2, 4, -1}, {2, 4, 3}, {2, -1, 3}}, 0, 2);
  TracedRoom room(rooms::model(pane + box()));
  Tracer& t = *room.tracer;
  t.start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}), Unit);
  // The crossing at x = 2 is not counted as a reflection: one step takes the pyramid through the
  // pane and on to the wall at x = 4.
  ASSERT_EQ(t.propagate(0), 1);
  EXPECT_NEAR(t.pyramid().ray.origin.x, 4, 1e-12);
  // The pyramid carries the mark of its crossing into the next step, where it makes the pane
  // reflect like an ordinary face.
  EXPECT_TRUE(t.pyramid().passedThrough);
  ASSERT_EQ(t.propagate(1), 1);
  EXPECT_NEAR(t.pyramid().ray.origin.x, 2, 1e-12);

  // With nothing behind the pane the pyramid reflects there, over the
  // distance to the pane.
  TracedRoom open(rooms::model(pane));
  // A crossing needs a face beyond the pane to end the segment. Here there is none, so the pyramid
  // turns back after about 1.006 m instead of escaping.
  open.tracer->start(narrowCell({1, 1, 1}, {1, 0.1, 0.05}), Unit);
  ASSERT_EQ(open.tracer->propagate(0), 1);
  EXPECT_NEAR(open.tracer->pyramid().ray.origin.x, 2, 1e-12);
  EXPECT_NEAR(open.tracer->pyramid().pathLength, 1 / unit({1, 0.1, 0.05}).x, 1e-9);
}

TEST(Diffusion, EdgeScatteringGrowsTowardsTheEdgeAndStopsAtTheFirstShortBand) {
  TracedRoom room(rooms::model(box()));
  Tracer& t = *room.tracer;
  t.start(narrowCell({1, 1, 1}, {1, 0, 0}), Unit);
  Spectrum s;
  s.fill(0.2);
  // Six metres from the edge is beyond the reach of the lowest band, about 5.4 m, so no band gains
  // anything and the surface's own 0.2 remains.
  t.diffuseUpdate(s, 6.0);
  for (float d : t.pyramid().diffuse.bands) EXPECT_FLOAT_EQ(d, 0.2f);
  // 1 m is inside half a wavelength up to 125 Hz (1.37 m), not at 250 Hz.
  t.diffuseUpdate(Spectrum(), 1.0);
  const double c = t.soundSpeed();
  // This points into the pyramid itself, so the values read are those left by the update just
  // made. The earlier 0.2 is still in them: the share builds up and is not replaced.
  const float* d = t.pyramid().diffuse.bands;
  // Edge scattering takes part of what is not yet diffuse. With c near 343 m/s the reach in band 0
  // is 5.44 m, so 1 m gives 1 - 1 / 5.44 = 0.816 of the remaining 0.8, and about 0.85 in all. Band
  // 2 reaches 1.37 m and ends near 0.42.
  EXPECT_FLOAT_EQ(d[0], float(0.2 + (1 - 1.0 / (c / 63.0)) * 0.8));
  EXPECT_FLOAT_EQ(d[2], float(0.2 + (1 - 1.0 / (c / 250.0)) * 0.8));
  EXPECT_FLOAT_EQ(d[3], 0.2f);
  // On the edge itself the factor is 1 in every band, so all that was still specular becomes
  // diffuse.
  t.diffuseUpdate(Spectrum(), 0.0);
  for (float v : t.pyramid().diffuse.bands) EXPECT_EQ(v, 1.0f);
}

TEST(CountBlockers, OrdinaryFacesEndTheFullTestAndScreensAreCounted) {
  // Three screens at x = 1, 2 and 3, and an ordinary face at x = 4. The segments below end before
  // or beyond x = 4 to leave the ordinary face out or bring it in.
  const std::string screens = rooms::face({{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, 0, 1) +
                              rooms::face({{2, -1, -1}, {2, 1, -1}, {2, 1, 1}, {2, -1, 1}}, 0, 1) +
                              rooms::face({{3, -1, -1}, {3, 1, -1}, {3, 1, 1}, {3, -1, 1}}, 0, 1) +
                              rooms::face({{4, -1, -1}, {4, 1, -1}, {4, 1, 1}, {4, -1, 1}});
  TracedRoom room(rooms::model(screens));
  const Tracer& t = *room.tracer;
  HitList list;
  EXPECT_EQ(t.countBlockers({0, 0, 0}, {3.5, 0, 0}, false, list, -1), 3);
  ASSERT_EQ(list.count(), 3);
  EXPECT_LT(list[0].distance, list[1].distance);
  // Distances run from the second point back: the nearest screen to x = 3.5 is the one at x = 3,
  // half a metre away.
  EXPECT_NEAR(list[0].distance, 0.5, 1e-12);
  list.clear();
  // With the flag set the answer is 2, although the same segment has three screens in its way.
  EXPECT_EQ(t.countBlockers({0, 0, 0}, {3.5, 0, 0}, true, list, -1), 2);
  list.clear();
  // An ordinary face between the points gives -1, which a caller must tell apart from a count of
  // screens.
  EXPECT_EQ(t.countBlockers({3.5, 0, 0}, {5, 0, 0}, true, list, -1), -1);
  list.clear();
  // Two equal points make a segment of no length, which nothing can block.
  EXPECT_EQ(t.countBlockers({1.5, 0, 0}, {1.5, 0, 0}, true, list, -1), 0);
}

TEST(PyramidRecord, RecordedPyramidsApplyAsTracedOnesAndReuseTheirBuffers) {
  // The same room as below: every kind of hit, with hit records.
  const std::string screen =
      rooms::face({{2, 0.5, 0.5}, {2, 2.5, 0.5}, {2, 2.5, 1.5}, {2, 0.5, 1.5}}, 2, 1);
  TracedRoom room(rooms::model(box() + screen + rooms::source({1, 1, 1}, {2, 1, 1}) +
                               rooms::receiver({3, 1.5, 1}) + rooms::receiver({3.5, 2.5, 1.5})),
                  "1 m, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1, 999.9, 0.3\n2 s, 0.2, 10 10 10 10 "
                  "10 10 10 10 10 10\n",
                  [](TraceSettings& s) {
                    s.Diffusion = 1;
                    s.HitLevel = 4;
                    s.Diffraction = 2;
                    s.History = 30;
                  });
  const PyramidLimits limits = pyramidLimitsOf(room.settings());
  // Joins the classes of both receivers into one list, so that two whole runs can be compared at
  // once. Receivers are numbered from 1.
  const auto histograms = [&room] {
    std::vector<float> out;
    for (std::uint32_t i = 1; i <= 2; ++i)
      for (const Spectrum& c : room.microphone(i).histogram.classes())
        out.insert(out.end(), c.bands, c.bands + BandCount);
    return out;
  };
  // Mode "w" empties the file, so each pass leaves only its own records to be compared.
  const auto openHits = [&room](const char* name) {
    room.hits.file = std::fopen((room.lib().dir.path() / name).string().c_str(), "w");
  };
  const auto closeHits = [&room] {
    std::fclose(room.hits.file);
    room.hits.file = nullptr;
  };

  // Straight to the receivers and the file.
  openHits("direct.txt");
  room.microphones().resetAll();
  PyramidGenerator direct({1, 1, 1}, 3, false, boxDiagnostics());
  // Each pyramid scatters with draws of its own, as in a run.
  std::uint32_t number = 0;
  while (const PyramidCell* cell = direct.next()) {
    // Seeding from the pyramid's number makes its draws independent of what was traced before. The
    // recorded passes count from 1 again and so repeat the same scattering, without which the
    // exact comparison below could not hold.
    room.tracer->seedRandom(pyramidRandomState(1, 0, ++number));
    tracePyramid(*room.tracer, *cell, Unit, limits);
  }
  closeHits();
  const std::vector<float> expected = histograms();

  // Through one reused record, applied after each pyramid; the second pass
  // finds the buffers grown and allocates nothing.
  std::vector<HitSink*> microphones;
  // The record names a receiver by its place in the tracer's list, so the sinks must be in that
  // same order.
  for (const Tracer::Receiver& r : room.tracer->receivers()) microphones.push_back(r.sink);
  PyramidRecord record;
  // From here on the tracer puts its hits into the record, and neither receivers nor file see them
  // until apply is called.
  room.tracer->recordInto(&record);
  for (int pass = 0; pass < 2; ++pass) {
    openHits("recorded.txt");
    room.microphones().resetAll();
    PyramidGenerator generator({1, 1, 1}, 3, false, boxDiagnostics());
    // Counted after the file, the histograms and the generator have been set up, so only tracing,
    // recording and applying are measured.
    const auto before = testing::allocationCount();
    std::size_t hits = 0;
    number = 0;
    while (const PyramidCell* cell = generator.next()) {
      room.tracer->seedRandom(pyramidRandomState(1, 0, ++number));
      // Clearing for each pyramid drops the hits but keeps the memory; without it, apply would
      // deliver the earlier pyramids' hits again.
      record.clear();
      record.outcome = tracePyramid(*room.tracer, *cell, Unit, limits);
      record.apply(microphones.data(), room.hits.file, nullptr);
      hits += record.hits().size();
    }
    if (pass == 1) {
      EXPECT_EQ(testing::allocationCount(), before);
    }
    // Guards against a run with hardly any hits, in which the equal results below would prove
    // little.
    EXPECT_GT(hits, 100u);
    closeHits();
    // Compared without a tolerance: applying a record must add the same values in the same order
    // as direct delivery. EXPECT_TRUE also keeps a failure from printing both long lists.
    EXPECT_TRUE(histograms() == expected);
    EXPECT_EQ(room.lib().dir.read("recorded.txt"), room.lib().dir.read("direct.txt"));
  }
  // The tracer outlives the record, which is destroyed first at the end of the test, so it must
  // not keep pointing at it.
  room.tracer->recordInto(nullptr);
  EXPECT_FALSE(room.lib().dir.read("direct.txt").empty());
}

TEST(Propagate, AStepMakesNoAllocation) {
  // Diffusion, a screen with diffraction and transmission, randomised
  // reflections and hit records: every path of a step at once.
  const std::string screen =
      rooms::face({{2, 0.5, 0.5}, {2, 2.5, 0.5}, {2, 2.5, 1.5}, {2, 0.5, 1.5}}, 2, 1);
  TracedRoom room(rooms::model(box() + screen + rooms::source({1, 1, 1}, {2, 1, 1}) +
                               rooms::receiver({3, 1.5, 1}) + rooms::receiver({3.5, 2.5, 1.5})),
                  "1 m, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1, 999.9, 0.3\n2 s, 0.2, 10 10 10 10 "
                  "10 10 10 10 10 10\n",
                  [](TraceSettings& s) {
                    s.Diffusion = 1;
                    s.HitLevel = 10;
                    s.RandomizeAfter = 2;
                  });
  const std::string name = (room.lib().dir.path() / "h.txt").string();
  room.hits.file = std::fopen(name.c_str(), "w");
  room.microphones().resetAll();
  PyramidGenerator generator({1, 1, 1}, 2, false, boxDiagnostics());
  const PyramidCell* cell = generator.next();
  room.tracer->start(*cell, Unit);
  // One step is made before the count starts, so what is set up on first use, such as a buffer of
  // the open file, is not charged to the steps measured.
  room.tracer->propagate(0);
  const auto before = testing::allocationCount();
  // Forty orders go past both limits set above: the steps after order 2 randomise their
  // reflections, and those from order 10 on no longer write records.
  for (std::uint16_t order = 0; order < 40; ++order) room.tracer->propagate(order);
  while ((cell = generator.next())) {
    room.tracer->start(*cell, Unit);
    for (std::uint16_t order = 0; order < 10; ++order) room.tracer->propagate(order);
  }
  EXPECT_EQ(testing::allocationCount(), before);
  std::fclose(room.hits.file);
  room.hits.file = nullptr;
  EXPECT_FALSE(room.lib().dir.read("h.txt").empty());
}

TEST(PyramidLoop, TimeModeEndsAfterTheStepThatPassesTheTime) {
  TracedRoom room(rooms::model(box()));
  PyramidLimits limits;
  limits.timeMode = true;
  // 0.05 s is about 17 m of path, several crossings of the box.
  limits.time = 0.05;
  const PyramidOutcome out =
      tracePyramid(*room.tracer, narrowCell({1, 1, 1}, {1, 0.3, 0.2}), Unit, limits);
  const Pyramid& p = room.tracer->pyramid();
  const double reach = 0.05 * room.tracer->soundSpeed();
  EXPECT_GT(p.pathLength, reach);
  // Without its last segment the path is still within the time, so the pyramid stopped at the
  // first step that went beyond and not one later.
  EXPECT_LE(p.pathLength - p.lastSegment, reach);
  EXPECT_FALSE(out.escaped);
  // The step that passed the time is not counted.
  EXPECT_EQ(out.steps, out.reflections + 1);

  // The time limit stays set; timeMode alone decides which of the two limits applies.
  limits.timeMode = false;
  limits.history = 5;
  const PyramidOutcome five =
      tracePyramid(*room.tracer, narrowCell({1, 1, 1}, {1, 0.3, 0.2}), Unit, limits);
  // The sixth step serves the receivers after the fifth reflection. Its own reflection is beyond
  // the history and is not counted.
  EXPECT_EQ(five.steps, 6u);
  EXPECT_EQ(five.reflections, 5u);
}

// Every hit a receiver is given, in the order given.
class LoggingSink final : public HitSink {
 public:
  struct Entry {
    double time;
    std::uint16_t order;
    Spectrum energy;
    // Compares time, order and energy exactly, so two logs are equal only if the same hits came in
    // the same order with the same values.
    bool operator==(const Entry&) const = default;
  };
  bool hit(const Spectrum& e, double t, std::uint16_t order, const Vector3&) override {
    entries.push_back({t, order, e});
    return true;
  }
  std::vector<Entry> entries;
};

// A tracer of the room whose receivers log their hits.
struct LoggedReceivers {
  // The sinks are created at their full number at once, because the receivers keep pointers to
  // them and a vector that grew would move them.
  explicit LoggedReceivers(TracedRoom& room, int count) : sinks(count) {
    // Spreads the receivers through the box: x from 0.3 to below 3.7, y from 0.4 to 2.4 and z from
    // 0.3 to 1.5, all clear of the walls. Their indices start at 1, while the sinks are counted
    // from 0.
    for (int i = 0; i < count; ++i)
      receivers.push_back({static_cast<std::uint16_t>(i + 1),
                           {0.3 + 3.4 * i / count, 0.4 + 0.2 * (i % 11), 0.3 + 0.1 * (i % 13)},
                           &sinks[i]});
    tracer = std::make_unique<Tracer>(
        TraceContext{room.settings(), *room.surfaces, receivers, &room.hits});
  }
  std::vector<LoggingSink> sinks;
  std::vector<TraceReceiver> receivers;
  std::unique_ptr<Tracer> tracer;
};

// The box with diffusion, 40 logged receivers, and one narrow pyramid
// followed for 120 reflections: diffuse sound reaches every receiver at
// every order.
struct DiffuseBox {
  static PyramidLimits reflections(std::int32_t history) {
    PyramidLimits limits;
    limits.timeMode = false;
    limits.history = history;
    return limits;
  }
  // The members are built in the order declared: `logged` takes its settings and surfaces from
  // `room`, so the room must come first.
  TracedRoom room{rooms::model(box()), "", [](TraceSettings& s) { s.Diffusion = 1; }};
  LoggedReceivers logged{room, 40};
  PyramidLimits limits = reflections(120);
  PyramidCell cell = narrowCell({1, 1, 1}, {1, 0.3, 0.2});
};

TEST(PyramidLoop, EachReceiverGetsItsHitsInTheOrderTheyWereMade) {
  // Diffuse sound reaches every receiver at every order: a pyramid makes
  // more hits than are collected at once.
  DiffuseBox diffuse;
  LoggedReceivers& logged = diffuse.logged;
  PyramidRecord record;
  logged.tracer->recordInto(&record);
  // The same pyramid is traced twice, first into the record and then straight to the sinks. The
  // record gives the order in which the hits were made, the sinks the order in which they arrived.
  tracePyramid(*logged.tracer, diffuse.cell, Unit, diffuse.limits);
  logged.tracer->recordInto(nullptr);
  tracePyramid(*logged.tracer, diffuse.cell, Unit, diffuse.limits);
  // 40 receivers at about 120 orders give some 4800 hits.
  EXPECT_GT(record.hits().size(), 4000u);
  std::vector<std::vector<LoggingSink::Entry>> made(logged.sinks.size());
  // Sorts the one long list by receiver without changing the order within each. The record counts
  // receivers from 0, like the sinks.
  for (const PyramidRecord::Hit& h : record.hits())
    made[h.receiver].push_back({h.time, h.order, h.energy});
  for (std::size_t r = 0; r < made.size(); ++r)
    EXPECT_TRUE(logged.sinks[r].entries == made[r]) << "receiver " << r;
}

TEST(PyramidLoop, HitsKeptLaneByLaneReachEachReceiverInTheOrderTheyWereMade) {
  // The room above, the receivers shared out unevenly among three lanes and
  // a fourth lane given none: each lane's thousands of hits outgrow the
  // buffers, and the second pass traces into the buffers the first grew.
  DiffuseBox diffuse;
  LoggedReceivers& logged = diffuse.logged;
  const PyramidLimits& limits = diffuse.limits;
  const PyramidCell& cell = diffuse.cell;
  // This direct trace, without a record, gives the hits expected of each receiver and their total
  // number.
  tracePyramid(*logged.tracer, cell, Unit, limits);
  std::vector<std::vector<LoggingSink::Entry>> made;
  std::size_t hits = 0;
  for (LoggingSink& sink : logged.sinks) {
    hits += sink.entries.size();
    made.push_back(std::move(sink.entries));
  }
  constexpr std::uint32_t Lanes = 4;
  std::vector<std::uint32_t> laneOf;
  std::vector<HitSink*> sinks;
  for (std::uint32_t r = 0; r < logged.sinks.size(); ++r) {
    // Receivers 0 to 29 go to lane 0; of the other ten the even ones go to lane 1 and the odd ones
    // to lane 2. Lane 3 stays empty and must still be applied without effect.
    laneOf.push_back(r < 30 ? 0 : 1 + r % 2);
    sinks.push_back(&logged.sinks[r]);
  }
  PyramidRecord record;
  logged.tracer->recordInto(&record);
  for (int pass = 0; pass < 2; ++pass) {
    // Empties the logs so that each pass is compared on its own, and the moved-from lists of the
    // first trace start from a known state.
    for (LoggingSink& sink : logged.sinks) sink.entries.clear();
    const auto before = testing::allocationCount();
    // Clearing with a lane for each receiver makes the record sort its hits as they come. The
    // lanes must be closed after tracing and before they are counted or applied.
    record.clear(laneOf.data(), Lanes);
    tracePyramid(*logged.tracer, cell, Unit, limits);
    record.closeLanes();
    if (pass == 1) {
      EXPECT_EQ(testing::allocationCount(), before);
    }
    // In this mode the hits are held in the lanes and the plain list stays empty; only hitCount
    // covers them all.
    EXPECT_TRUE(record.hits().empty());
    EXPECT_EQ(record.hitCount(), hits);
    // Lanes are independent of one another: any order of them will do.
    for (const std::uint32_t lane : {2u, 3u, 0u, 1u}) record.applyLane(sinks.data(), lane);
    for (std::size_t r = 0; r < made.size(); ++r)
      EXPECT_TRUE(logged.sinks[r].entries == made[r]) << "pass " << pass << ", receiver " << r;
  }
  logged.tracer->recordInto(nullptr);
  EXPECT_GT(hits, 4000u);
}

TEST(PyramidLoop, APyramidWithoutEnergyIsFollowedButDeliversNothingButItsRecords) {
  // Faces that absorb everything: after the first reflection the pyramid
  // carries nothing.
  TracedRoom room(rooms::model(box()), "1 black, 1 1 1 1 1 1 1 1 1 1, 999.9, 0\n",
                  [](TraceSettings& s) {
                    s.Diffusion = 1;
                    s.HitLevel = 3;
                    s.SaveDiffuseHits = 1;
                  });
  LoggedReceivers logged(room, 3);
  PyramidLimits limits;
  limits.timeMode = false;
  limits.history = 20;
  const std::string name = (room.lib().dir.path() / "h.txt").string();
  room.hits.file = std::fopen(name.c_str(), "w");
  const PyramidOutcome out =
      tracePyramid(*logged.tracer, narrowCell({1, 1, 1}, {1, 0.3, 0.2}), Unit, limits);
  std::fclose(room.hits.file);
  room.hits.file = nullptr;
  // Twenty reflections and the last step after them: losing its energy does not end a pyramid
  // early.
  EXPECT_EQ(out.steps, 21u);
  EXPECT_EQ(logged.tracer->pyramid().energy, Spectrum());
  // Counts the direct hits in the first element and the hits after a reflection in the second;
  // only the latter are compared with the records.
  int orders[2] = {};
  for (const LoggingSink& sink : logged.sinks)
    for (const LoggingSink::Entry& e : sink.entries) {
      // Order 0 marks the direct sound; the rest are the hits with records.
      EXPECT_LT(e.order, 3) << "a hit without energy or record";
      ++orders[e.order == 0 ? 0 : 1];
    }
  EXPECT_GT(orders[1], 0);
  // Each of those hits has its record, with no energy.
  const std::vector<HitRecord> records = testing::parseHits(room.lib().dir.read("h.txt"));
  EXPECT_EQ(records.size(), std::size_t(orders[1]));
  for (const HitRecord& r : records) EXPECT_EQ(r.bands[5], 0.0);
}

TEST(PyramidLoop, APyramidCaughtBetweenFacesAMillimetreApartIsTrapped) {
  // Two floors 0.2 mm apart: four segments add up to less than 1 mm.
  TracedRoom room(rooms::model(
      rooms::face({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}) +
      rooms::face({{-1, -1, 0.0002}, {1, -1, 0.0002}, {1, 1, 0.0002}, {-1, 1, 0.0002}})));
  PyramidLimits limits;
  // The pyramid starts midway between the floors, so its first segment is about 0.1 mm and the
  // next three 0.2 mm each: 0.7 mm after four steps, when it is given up as trapped.
  const PyramidOutcome out =
      tracePyramid(*room.tracer, narrowCell({0, 0, 0.0001}, {0.01, 0.01, 1}, 0.001), Unit, limits);
  EXPECT_TRUE(out.trapped);
  EXPECT_FALSE(out.escaped);
  EXPECT_EQ(out.steps, 4u);
  EXPECT_EQ(out.reflections, 4u);
}

TEST(HitPath, KeepsTheFirstSixtyFourReflections) {
  TracedRoom room(rooms::model(box()), "", [](TraceSettings& s) { s.HitLevel = 100; });
  Tracer& t = *room.tracer;
  t.start(narrowCell({1, 1, 1}, {1, 0.37, 0.23}), Unit);
  std::uint16_t pushed = 0;
  for (std::uint16_t order = 0; order < 80; ++order)
    pushed += static_cast<std::uint16_t>(t.propagate(order));
  EXPECT_GT(pushed, 64);
  EXPECT_EQ(t.hitPath().count(), HitPath::Capacity);
  HitPath path;
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(path.push({0, 0, 0}, 1));
  // A full path refuses the next entry and reports it; the 64 already held stay as they are.
  EXPECT_FALSE(path.push({0, 0, 0}, 1));
  path.pop();
  EXPECT_EQ(path.count(), 63);
}

TEST(HitList, KeepsTheNearestThirtyTwo) {
  HitList list;
  // Inserted from the farthest, 20 m, to the nearest, 0.5 m, so that once the list is full each
  // new entry pushes out the last one. Polygons 1 to 32 remain.
  for (int i = 40; i > 0; --i) list.insert(i, i * 0.5);
  ASSERT_EQ(list.count(), 32);
  EXPECT_EQ(list[0].polygon, 1);
  EXPECT_EQ(list[31].polygon, 32);
  // At 100 m it lies beyond the last entry, at 16 m, and a full list drops it.
  list.insert(99, 100.0);
  EXPECT_EQ(list[31].polygon, 32);
  // Polygon 2 is also at 1.0: of two equal distances the later insertion goes first. The list was
  // full, so polygon 32 falls off the end.
  list.insert(98, 1.0);
  EXPECT_EQ(list[1].polygon, 98);
  EXPECT_EQ(list[2].polygon, 2);
  EXPECT_EQ(list[31].polygon, 31);
}

}  // namespace
}  // namespace veltrox
