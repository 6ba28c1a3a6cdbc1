#include "tracer/pyramid_shape.h"

namespace veltrox {

void PyramidShape::set(const Vector3& a, const Vector3& b, const Vector3& c) {
  edge[0] = a;
  edge[1] = b;
  edge[2] = c;
  tipArea = triangleArea(a, b, c) + Tolerance;
  refresh();
  axis = unit(centroid);
}

void PyramidShape::refresh() {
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
  radius = 0.0;
  for (const Vector3& e : edge) {
    const double r = distance(centroid, e);
    if (r > radius) radius = r;
  }
}

namespace {
Vector3 reflect(const Vector3& v, const Vector3& n) {
  return v - n * (2.0 * dot(v, n));
}
}  // namespace

void PyramidShape::mirror(const Plane& plane) {
  for (Vector3& e : edge) e = reflect(e, plane.normal);
  axis = reflect(axis, plane.normal);
  refresh();
}

void PyramidShape::reverse() {
  for (Vector3& e : edge) e = unit(-e);
  axis = unit(-axis);
  refresh();
}

bool PyramidShape::containsTip(const Vector3& point) const {
  if (distance(centroid, point) > radius) return false;
  const double sum = triangleArea(point, edge[0], edge[1]) + triangleArea(point, edge[1], edge[2]) +
                     triangleArea(point, edge[2], edge[0]);
  return sum <= tipArea;
}

bool PyramidShape::containsDirection(const Vector3& v) const {
  // The sign test settles most receivers without any area.
  if (v.x * axis.x < 0.0 || v.y * axis.y < 0.0 || v.z * axis.z < 0.0) return false;
  const double g = dot(v, tipPlane.normal);
  if (!(std::fabs(g) >= Tolerance)) return false;
  const double t = -tipPlane.d / g;
  return containsTip(v * t);
}

}  // namespace veltrox
