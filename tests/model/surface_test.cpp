#include "model/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/door.h"
#include "model/face.h"
#include "model/hole.h"
#include "model/wall.h"
#include "run/messages.h"
#include "support/allocation_counter.h"
#include "support/recording_window_system.h"

namespace veltrox {
namespace {

using testing::RecordingWindowSystem;

Face makeFace(std::vector<Vector3> points, bool obstructing = false) {
  Face face;
  face.obstructing = obstructing ? 1 : 0;
  face.line = 7;
  face.setVertices(points.data(), points.size(), boxDiagnostics());
  return face;
}

const std::vector<Vector3> Square2{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
const std::vector<Vector3> Triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<Vector3> UnitSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(Surface, AxisAlignedSquareSkipsTheAreaTest) {
  RecordingWindowSystem windows;
  const Face face = makeFace(Square2);
  EXPECT_TRUE(windows.boxes.empty());
  EXPECT_EQ(face.isRectangle, 1);
  EXPECT_DOUBLE_EQ(face.areaLimit, 4.001);
  EXPECT_EQ(face.plane.normal, AxisZ);
  EXPECT_EQ(face.plane.d, 0.0);
  EXPECT_EQ(face.centroid, Vector3(1, 1, 0));
  EXPECT_DOUBLE_EQ(face.bounds.min.x, -0.0001);
  EXPECT_DOUBLE_EQ(face.bounds.max.y, 2.0001);
  EXPECT_TRUE(face.contains({2.00005, 1, 0}));
  EXPECT_FALSE(face.contains({2.0002, 1, 0}));
  EXPECT_FALSE(face.hasSensors);
}

TEST(Surface, TriangleToleranceDependsOnObstructing) {
  const Face open = makeFace(Triangle);
  EXPECT_EQ(open.isRectangle, 0);
  EXPECT_DOUBLE_EQ(open.areaLimit, 0.55);
  EXPECT_NEAR(open.areaFrom({0.52, 0.52, 0}), 0.54, 1e-12);
  EXPECT_TRUE(open.contains({0.52, 0.52, 0}));  // just beyond the hypotenuse
  EXPECT_FALSE(open.contains({0.6, 0.6, 0}));
  const Face screen = makeFace(Triangle, true);
  EXPECT_DOUBLE_EQ(screen.areaLimit, 0.501);
  // Tight box, one tolerance thick, so that intersection points a rounding
  // step off the plane still land inside.
  EXPECT_EQ(screen.bounds.min, Vector3(-1e-6, -1e-6, -1e-6));
  EXPECT_EQ(screen.bounds.max, Vector3(1 + 1e-6, 1 + 1e-6, 1e-6));
  EXPECT_TRUE(screen.contains({0.25, 0.25, 2e-16}));
  EXPECT_FALSE(screen.contains({0.52, 0.52, 0}));
  EXPECT_FALSE(screen.contains({0.6, 0.6, 0}));
  EXPECT_TRUE(screen.contains({0.25, 0.25, 0}));
}

TEST(Surface, SensorsOfAnObstructingSquare) {
  const Face face = makeFace(UnitSquare, true);
  EXPECT_EQ(face.centroid, Vector3(0.5, 0.5, 0));
  ASSERT_TRUE(face.hasSensors);
  EXPECT_NEAR(face.sensors[0].x, 0.5, 1e-12);
  EXPECT_NEAR(face.sensors[0].y, -0.01, 1e-12);
  EXPECT_NEAR(face.sensors[1].x, 1.01, 1e-12);
  EXPECT_NEAR(face.sensors[3].x, -0.01, 1e-12);
}

// A crossed quadrilateral is kept (with its warning), and two of its edges
// run through its centroid: their sensors go out across the edge instead of
// along a direction that does not exist.
TEST(Surface, SensorsOfAnEdgeThroughTheCentroidAreFinite) {
  RecordingWindowSystem windows;
  const Face face = makeFace({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, true);
  ASSERT_EQ(face.vertexCount, 4);
  ASSERT_TRUE(face.hasSensors);
  for (unsigned i = 0; i < 4; ++i) {
    const Vector3 s = face.sensors[i];
    ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) << i;
    EXPECT_NEAR(distance(s, face.edgeMidpoint(i)), 0.01, 1e-12) << i;
    EXPECT_EQ(s.z, 0.0) << i;
  }
  EXPECT_NEAR(face.sensors[0].y, -0.01, 1e-12);
}

TEST(Surface, SetObstructingAddsSensorsButKeepsThePreparedTest) {
  Face face = makeFace(Triangle);
  const BoundingBox box = face.bounds;
  face.setObstructing(1);
  EXPECT_EQ(face.obstructing, 1);
  ASSERT_TRUE(face.hasSensors);
  EXPECT_DOUBLE_EQ(face.areaLimit, 0.55);
  EXPECT_EQ(face.bounds.min, box.min);
  const Vector3 sensor = face.sensors[0];
  face.setObstructing(0);
  EXPECT_EQ(face.obstructing, 0);
  EXPECT_TRUE(face.hasSensors);
  EXPECT_EQ(face.sensors[0], sensor);
}

TEST(Surface, CleaningWarnsWithNameCountsAndLine) {
  struct Case {
    std::vector<Vector3> points;
    std::vector<std::string> warnings;
    bool kept;
  };
  const std::vector<Case> cases{
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}},
       {"Reducing Face with 5 vertices to 4 in line 7"},
       true},
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0.0000005}},
       {"Reducing Face with 3 vertices to 2 in line 7",
        "Ignoring Face with 2 vertices only in line 7"},
       false},
      {{}, {"Ignoring Face with 0 vertices only in line 7"}, false},
      {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}},
       {"Ignoring Face with collinear first vertices in line 7"},
       false},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5}},
       {"Face in line 7 is not planar: split it into planar parts"},
       true},
      {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 0.5, 0}, {0, 2, 0}},
       {"Face in line 7 is not convex: split it into convex parts"},
       true},
      // A pentagram turns one way at every vertex but twice round.
      {{{0, 1, 0}, {-0.588, -0.809, 0}, {0.951, 0.309, 0}, {-0.951, 0.309, 0}, {0.588, -0.809, 0}},
       {"Face in line 7 is not convex: split it into convex parts"},
       true},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}, {0, 1, 0}}, {}, true},  // straight angle
  };
  for (const Case& c : cases) {
    RecordingWindowSystem windows;
    Face face;
    face.line = 7;
    EXPECT_EQ(face.setVertices(c.points.data(), c.points.size(), boxDiagnostics()), c.kept);
    EXPECT_EQ(face.isValid(), c.kept);
    std::vector<std::string> texts;
    for (const auto& box : windows.boxes) texts.push_back(box.text);
    EXPECT_EQ(texts, c.warnings);
  }
}

TEST(Surface, KeepsTheLastOfEqualVerticesAndSnaps) {
  RecordingWindowSystem windows;
  const Face face =
      makeFace({{0, 0, 0}, {1.0000004, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.0000003, 0, 0}});
  ASSERT_EQ(face.vertexCount, 4);
  EXPECT_EQ(face.vertices[0], Vector3(1, 0, 0));  // starts at the second vertex
  EXPECT_EQ(face.vertices[3], Vector3(0, 0, 0));  // the last copy, snapped
  EXPECT_EQ(face.isRectangle, 1);
  // The normal follows the kept order.
  EXPECT_EQ(face.plane.normal, AxisZ);
}

TEST(Surface, HoleOfAWallIsFoundBeforeItsFace) {
  Wall wall;
  auto face = std::make_unique<Face>(makeFace({{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}}));
  auto hole = std::make_unique<Hole>();
  const std::vector<Vector3> opening{{1, 0, 1}, {2, 0, 1}, {2, 0, 2}, {1, 0, 2}};
  hole->setVertices(opening.data(), opening.size(), boxDiagnostics());
  const Face* facePtr = face.get();
  const Face* holePtr = hole.get();
  wall.add(std::move(face));
  wall.add(std::move(hole));
  EXPECT_EQ(wall.memberAt({1.5, 0, 1.5}), nullptr);  // not linked yet: no face
  ASSERT_TRUE(wall.linkMembers());
  EXPECT_EQ(wall.memberAt({1.5, 0, 1.5}), holePtr);
  EXPECT_EQ(wall.memberAt({3, 0, 1.5}), facePtr);
  EXPECT_EQ(mainFace(wall), facePtr);
  EXPECT_EQ(mainFace(*holePtr), nullptr);
  EXPECT_EQ(mainFace(*facePtr), facePtr);
}

TEST(Surface, PointTestsMakeNoAllocation) {
  Wall wall;
  wall.add(std::make_unique<Face>(makeFace({{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}})));
  auto door = std::make_unique<Door>();
  const std::vector<Vector3> opening{{1, 0, 0}, {2, 0, 0}, {2, 0, 2}, {1, 0, 2}};
  door->setVertices(opening.data(), opening.size(), boxDiagnostics());
  wall.add(std::move(door));
  wall.linkMembers();
  const Face octagon = makeFace(
      {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 2, 0}, {2, 3, 0}, {1, 3, 0}, {0, 2, 0}, {0, 1, 0}});
  const std::size_t before = testing::allocationCount();
  double sink = 0;
  for (int i = 0; i < 100; ++i) {
    const Vector3 p(0.03 * i, 0, 0.02 * i);
    sink += octagon.contains(p) + octagon.areaFrom(p) + octagon.distanceToEdges(p);
    sink += octagon.edgeMidpoint(i % 8).x + octagon.edgeRay(i % 8).direction.y;
    sink += wall.memberAt(p) != nullptr;
  }
  EXPECT_EQ(testing::allocationCount(), before);
  EXPECT_GT(sink, 0);
}

TEST(Surface, EdgeGeometry) {
  const Face face = makeFace({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
  EXPECT_EQ(face.edgeMidpoint(2), Vector3(0, 1, 0));  // the closing edge
  const Ray edge = face.edgeRay(0);
  EXPECT_EQ(edge.origin, Vector3(0, 0, 0));
  EXPECT_EQ(edge.direction, AxisX);
  // To the lines, not the segments: (5, -1) is 1 from the line y = 0.
  EXPECT_DOUBLE_EQ(face.distanceToEdges({5, -1, 0}), 1.0);
  EXPECT_DOUBLE_EQ(face.distanceToEdges({0.5, 0.25, 0}), 0.25);
  EXPECT_EQ(Face().distanceToEdges({0, 0, 0}), NotFound);
}

TEST(Surface, CopyIsPreparedAgainFromItsVertices) {
  Face source = makeFace(UnitSquare, true);
  source.passOnce = 1;
  source.material = 9;
  source.wallIndex = 5;
  const Face copy(source);
  EXPECT_EQ(copy.obstructing, 1);
  EXPECT_EQ(copy.passOnce, 1);
  EXPECT_EQ(copy.material, 9);
  EXPECT_EQ(copy.wallIndex, 0);
  EXPECT_EQ(copy.next(), nullptr);
  EXPECT_TRUE(copy.hasSensors);
  EXPECT_TRUE(copy.sameAs(source));
  EXPECT_DOUBLE_EQ(copy.areaLimit, 1.001);

  // A face made obstructing after preparation keeps its grown box; its copy
  // is prepared as obstructing from the start.
  Face late = makeFace(UnitSquare);
  late.setObstructing(1);
  const Face lateCopy(late);
  EXPECT_DOUBLE_EQ(late.bounds.min.x, -0.0001);
  EXPECT_EQ(lateCopy.bounds.min.x, -ScreenBoundsMargin);
}

}  // namespace
}  // namespace veltrox
