#include "tracer/pyramid_shape.h"

#include <cmath>
#include <limits>

namespace veltrox {

void PyramidShape::set(const Vector3& a, const Vector3& b, const Vector3& c) {
  edge[0] = a;
  edge[1] = b;
  edge[2] = c;
  tipArea = triangleArea(a, b, c) + Tolerance;
  refresh();
  axis = unit(centroid);
}

void PyramidShape::refresh() const {
  stale = false;
  const Vector3 n = cross(edge[1] - edge[0], edge[2] - edge[0]);
  if (n == Origin) {
    // A pyramid replayed from a logged ray has three equal edges and no tip
    // plane; a zero normal makes every direction parallel to it, so the
    // receiver test rejects them all without dividing by zero.
    tipPlane = Plane(Origin, 0.0, true);
  } else {
    const Vector3 u = unit(n);
    tipPlane = Plane(u, -dot(u, edge[0]), true);
  }
  const Vector3 sum = edge[0] + edge[1] + edge[2];
  centroid = {sum.x / 3.0, sum.y / 3.0, sum.z / 3.0};
  // The largest of the three rounded square roots is the rounded root of the
  // largest square: one root instead of three, the same bits.
  double largest = 0.0;
  for (const Vector3& e : edge) {
    const Vector3 d = e - centroid;
    const double q = dot(d, d);
    if (q > largest) largest = q;
  }
  radius = std::sqrt(largest);
  radiusSquared = largest;
  // Squares beyond this have a root above the radius whatever the
  // rounding; tiny or non-finite squares are always left to the root.
  beyondRadius = largest > MinFastSquare && largest < MaxFastSquare
                     ? largest * (1.0 + RadiusMargin)
                     : std::numeric_limits<double>::infinity();
}

namespace {
Vector3 reflect(const Vector3& v, const Vector3& n) {
  return v - n * (2.0 * dot(v, n));
}
}  // namespace

void PyramidShape::mirror(const Plane& plane) {
  for (Vector3& e : edge) e = reflect(e, plane.normal);
  axis = reflect(axis, plane.normal);
  stale = true;
}

void PyramidShape::reverse() {
  for (Vector3& e : edge) e = unit(-e);
  axis = unit(-axis);
  stale = true;
}

bool PyramidShape::containsTip(const Vector3& point) const {
  if (stale) refresh();
  // distance(centroid, point) > radius, with a root only where the squares
  // lie too close to tell.
  const Vector3 d = point - centroid;
  const double q = dot(d, d);
  if (q > beyondRadius) return false;
  if (!(q <= radiusSquared) && std::sqrt(q) > radius) return false;
  const double sum = triangleArea(point, edge[0], edge[1]) + triangleArea(point, edge[1], edge[2]) +
                     triangleArea(point, edge[2], edge[0]);
  return sum <= tipArea;
}

bool PyramidShape::containsDirection(const Vector3& v) const {
  // The sign test settles most receivers without any area.
  if (v.x * axis.x < 0.0 || v.y * axis.y < 0.0 || v.z * axis.z < 0.0) return false;
  if (stale) refresh();
  const double g = dot(v, tipPlane.normal);
  if (!(std::fabs(g) >= Tolerance)) return false;
  const double t = -tipPlane.d / g;
  return containsTip(v * t);
}

bool PyramidShape::containsToward(const Vector3& d) const {
  // A product of d's component and the axis's below -1e-150, with |d| below
  // 1e50, stays below -1e-200 once d is divided by its length: the sign
  // test of containsDirection fails for unit(d) too, and nothing rounds it
  // to zero.
  constexpr double Clear = -1e-150;
  constexpr double LengthSquaredLimit = 1e100;
  if ((d.x * axis.x < Clear || d.y * axis.y < Clear || d.z * axis.z < Clear) &&
      dot(d, d) < LengthSquaredLimit)
    return false;
  return containsDirection(unit(d));
}

}  // namespace veltrox
