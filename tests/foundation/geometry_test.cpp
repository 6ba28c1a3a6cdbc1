#include "foundation/geometry.h"

#include <gtest/gtest.h>

namespace veltrox {
namespace {

TEST(Geometry, UnitRuleKeepsExactUnitVectors) {
  const Ray one = Ray::between({0, 0, 0}, {0, 1, 0});
  EXPECT_EQ(one.direction, (Vector3{0, 1, 0}));
  const Ray two = Ray::between({0, 0, 0}, {0, 0, 2});
  EXPECT_EQ(two.direction, (Vector3{0, 0, 1}));
  EXPECT_EQ(two.origin, Origin);
}

TEST(Geometry, SideOfPlaneHasNoToleranceButOnPlaneHas) {
  const Plane floor = Plane::fromNormalAndPoint(AxisZ, Origin);
  EXPECT_EQ(sideOfPlane({0, 0, 1e-12}, floor), 1);
  EXPECT_EQ(sideOfPlane({0, 0, -1e-12}, floor), -1);
  EXPECT_EQ(sideOfPlane({5, 5, 0}, floor), 0);
  EXPECT_TRUE(onPlane(floor, {0, 0, 1e-12}));
  EXPECT_FALSE(onPlane(floor, {0, 0, 2e-6}));
}

TEST(Geometry, IntersectRayPlaneParallelThreshold) {
  const Plane floor = Plane::fromNormalAndPoint(AxisZ, {0, 0, -1});
  Vector3 out{7, 7, 7};
  // normal·direction = 5e-7: parallel, nothing written.
  Ray nearlyFlat(Vector3{std::sqrt(1 - 5e-7 * 5e-7), 0, 5e-7}, Origin, true);
  EXPECT_FALSE(intersectRayPlane(nearlyFlat, floor, out));
  EXPECT_EQ(out, (Vector3{7, 7, 7}));
  // 2e-6: a point, here behind the origin.
  Ray shallow(Vector3{std::sqrt(1 - 2e-6 * 2e-6), 0, 2e-6}, Origin, true);
  ASSERT_TRUE(intersectRayPlane(shallow, floor, out));
  EXPECT_NEAR(out.z, -1.0, 1e-9);
  EXPECT_LT(out.x, 0.0);
}

TEST(Geometry, ProjectionMirrorFootAndDistance) {
  const Plane wall = Plane::fromNormalAndPoint({2, 0, 0}, {1, 0, 0});
  EXPECT_EQ(projectOntoPlane({3, 4, 5}, wall), (Vector3{1, 4, 5}));
  EXPECT_EQ(mirrorInPlane({3, 4, 5}, wall), (Vector3{-1, 4, 5}));
  const Ray xAxis = Ray::between(Origin, {1, 0, 0});
  EXPECT_EQ(footOnRay({-5, 3, 0}, xAxis), (Vector3{-5, 0, 0}));
  EXPECT_DOUBLE_EQ(distanceToRay({-5, 3, 4}, xAxis), 5.0);
  EXPECT_DOUBLE_EQ(triangleArea({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0);
  EXPECT_EQ(midpoint({0, 0, 0}, {2, 4, 6}), (Vector3{1, 2, 3}));
}

TEST(Geometry, ParallelIsExact) {
  EXPECT_TRUE(isParallel({1, 0, 0}, {-3, 0, 0}));
  EXPECT_TRUE(isParallel({0, 0, 0}, {1, 2, 3}));
  EXPECT_FALSE(isParallel({1, 0, 0}, {1, 1e-3, 0}));
}

TEST(Geometry, SnapRoundsHalvesUp) {
  Vector3 p{0.0000004, 0.0000007, -0.0000004};
  snapToGrid(p, 1e-6);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_DOUBLE_EQ(p.y, 0.000001);
  EXPECT_EQ(p.z, 0.0);
}

TEST(Geometry, BoundsAndContainment) {
  BoundingBox box;
  box.extend({1, 2, 3});
  EXPECT_EQ(box.min, (Vector3{1, 2, 3}));
  EXPECT_EQ(box.max, (Vector3{1, 2, 3}));
  const BoundingBox b = BoundingBox::fromCorners({1, 5, 0}, {0, 2, 3});
  EXPECT_EQ(b.min, (Vector3{0, 2, 0}));
  EXPECT_EQ(b.max, (Vector3{1, 5, 3}));
  EXPECT_TRUE(contains(b, {1, 5, 3}));
  EXPECT_FALSE(contains(b, {1.0000001, 5, 3}));
}

}  // namespace
}  // namespace veltrox
