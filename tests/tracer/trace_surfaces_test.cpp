// The flat surface array answers exactly as the entities it was made from.
#include "tracer/trace_surfaces.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/face.h"
#include "model/wall.h"
#include "room_text.h"
#include "traced_room.h"

namespace veltrox {
namespace {

using testing::TracedRoom;

// The face hit of the model's own entities: the plane, the polygon test of
// the face, and for a wall the member at the point.
struct Reference {
  // Null means a miss; a hit in a wall names the member that was struck, not the wall's main face.
  const Face* face = nullptr;
  double t = NotFound;
};

// An independent answer to compare with Tracer::faceHit. A hit exactly at `limit` still counts.
Reference referenceHit(const Entity* e, const Ray& ray, double limit) {
  const Face* face = mainFace(*e);
  if (!face) return {};
  // A ray nearly parallel to the plane is a miss, which also keeps the division below away from
  // zero.
  const double g = dot(face->plane.normal, ray.direction);
  if (std::fabs(g) < Tolerance) return {};
  // Solves dot(n, origin + direction * t) + d = 0. With the plane x = 3 (n = (1, 0, 0), d = -3),
  // origin x = 1 and direction (1, 0, 0), t = -(1 - 3) / 1 = 2.
  const double t = -(dot(face->plane.normal, ray.origin) + face->plane.d) / g;
  // Written as a negation so that a NaN distance is a miss too.
  if (!(t > Tolerance && t <= limit)) return {};
  const Vector3 p = ray.origin + ray.direction * t;
  if (!face->contains(p)) return {};
  if (e->kind() == KindWall) {
    // The main face only gives the outline; the member at the point decides. A hole lets the ray
    // through, and a door is reported with the distance already found.
    const Face* member = static_cast<const Wall*>(e)->memberAt(p);
    if (member->kind() == KindHole) return {};
    return {member, t};
  }
  return {face, t};
}

TEST(TraceSurfaces, FaceHitsMatchTheEntitiesBitForBit) {
  // In the plane x = 3, a ray through y = 0, z = 0 meets the hole, y = 1.4 the door and y = -1 the
  // wall itself.
  const std::string wall =
      std::string(" Wall\n") + rooms::face({{3, -2, -2}, {3, 2, -2}, {3, 2, 2}, {3, -2, 2}}, 1) +
      rooms::face({{3, -0.5, -0.5}, {3, 0.5, -0.5}, {3, 0.5, 0.5}, {3, -0.5, 0.5}}, 0, 0, "Hole") +
      rooms::face({{3, 1, -0.5}, {3, 1.8, -0.5}, {3, 1.8, 0.5}, {3, 1, 0.5}}, 2, 0, "Door") +
      " End\n";
  const std::string body =
      wall + rooms::tiledBoxFaces({7, 5, 4}, 3) + rooms::scatteredPanels({7, 5, 4}, 40, 0.6) +
      rooms::face({{1, 1, 1}, {2, 1.2, 1}, {2.5, 2, 1.3}, {1.5, 2.4, 1.2}, {0.8, 1.8, 1.1}}, 0, 1) +
      rooms::source({1, 1, 1}, {2, 2, 2}) + rooms::receiver({5, 4, 2});
  TracedRoom room(rooms::model(body));
  // Slot s is compared with list[s], so this walk must keep the order of the slots.
  std::vector<const Entity*> list;
  for (const Entity* e = room.model.head(); e; e = e->next())
    if (mainFace(*e)) list.push_back(e);
  ASSERT_EQ(list.size(), room.surfaces->slots.size());

  std::uint32_t state = 7;
  auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
  };
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    const Ray ray = Ray::along({draw() - 0.5, draw() - 0.5, draw() - 0.5},
                               {7 * draw(), 5 * draw(), 4 * draw()});
    // Two rays in three get a short limit, so that faces beyond it must be refused.
    const double limit = i % 3 == 0 ? NotFound : 3 * draw();
    for (std::uint32_t s = 0; s < list.size(); ++s) {
      const Reference expected = referenceHit(list[s], ray, limit);
      const Tracer::Hit got = room.tracer->faceHit(ray, s, limit, false);
      ASSERT_EQ(got.polygon < 0, expected.face == nullptr) << i << " " << s;
      if (!expected.face) continue;
      ++hits;
      EXPECT_EQ(room.surfaces->polygons[got.polygon].face, expected.face);
      // Compared as bits: even a rounding difference in the last place fails.
      EXPECT_EQ(std::memcmp(&got.distance, &expected.t, sizeof(double)), 0);
    }
  }
  // Agreeing on misses alone would prove little, so enough real hits are required.
  EXPECT_GT(hits, 10000);
}

TEST(TraceSurfaces, EdgeGeometryMatchesTheEntities) {
  TracedRoom room(
      rooms::model(rooms::scatteredPanels({7, 5, 4}, 10, 0.6) +
                   rooms::face({{1, 1, 1}, {2, 1.2, 1}, {2.5, 2, 1.3}, {1.5, 2.4, 1.2}}, 0, 1)));
  for (const TracePolygon& p : room.surfaces->polygons) {
    const Face& f = *p.face;
    // Stops here on a mismatch, since the loop indexes both by the same corner.
    ASSERT_EQ(p.vertexCount, f.vertexCount);
    for (std::uint16_t i = 0; i < p.vertexCount; ++i) {
      EXPECT_EQ(room.surfaces->edgeMidpoint(p, i), f.edgeMidpoint(i));
      EXPECT_EQ(room.surfaces->edgeRay(p, i).direction, f.edgeRay(i).direction);
      if (f.hasSensors) {
        EXPECT_EQ(room.surfaces->sensor(p, i), f.sensors[i]);
      }
    }
    // One point serves for all polygons, and the results must be equal without a tolerance.
    const Vector3 q{1.3, 2.2, 0.7};
    EXPECT_EQ(room.surfaces->distanceToEdges(p, q), f.distanceToEdges(q));
    EXPECT_EQ(room.surfaces->areaFrom(p, q), f.areaFrom(q));
  }
}

}  // namespace
}  // namespace veltrox
