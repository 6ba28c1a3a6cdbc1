#include "model/surface.h"

namespace veltrox {

void Surface::prepare() {
  BoundingBox box;
  for (std::uint16_t i = 0; i < vertexCount; ++i) box.extend(vertices[i]);
  plane = Plane::throughPoints(vertices[0], vertices[1], vertices[2]);

  isRectangle = 0;
  if (vertexCount == 4) {
    // Every coordinate of every vertex on a side of the exact box: an
    // axis-aligned rectangle, whose box is the whole point test.
    bool corners = true;
    for (std::uint16_t i = 0; i < 4 && corners; ++i) {
      const Vector3& v = vertices[i];
      corners = (v.x == box.min.x || v.x == box.max.x) && (v.y == box.min.y || v.y == box.max.y) &&
                (v.z == box.min.z || v.z == box.max.z);
    }
    isRectangle = corners ? 1 : 0;
  }

  // Intersection points on the rim of a surface that is not obstructing
  // must not slip through the gap between neighbouring surfaces. A screen's
  // box stays tight, but not zero-thick: an intersection point computed on
  // an axis-aligned screen lies up to a rounding step off its plane, and a
  // box without any thickness would let such pyramids pass through it.
  const double grow = obstructing ? ScreenBoundsMargin : BoundsMargin;
  const Vector3 margin(grow, grow, grow);
  box.min -= margin;
  box.max += margin;
  bounds = box;

  Vector3 sum = Origin;
  for (std::uint16_t i = 0; i < vertexCount; ++i) sum += vertices[i];
  const double n = vertexCount;
  centroid = Vector3(sum.x / n, sum.y / n, sum.z / n);
  hasSensors = false;
  if (obstructing) computeSensors();

  const double tolerance = (obstructing || isRectangle) ? TightAreaTolerance : LooseAreaTolerance;
  areaLimit = areaFrom(centroid) + tolerance;
}

void Surface::computeSensors() {
  for (std::uint16_t i = 0; i < vertexCount; ++i) {
    const Vector3 m = edgeMidpoint(i);
    const double r = distance(centroid, m);
    if (r == 0.0) {
      // Only a crossed polygon has an edge through its centroid; there is
      // no line from the centroid through the midpoint, so the sensor goes
      // out across the edge, on the side a counter-clockwise outline faces.
      const Vector3 along = vertices[(i + 1 == vertexCount) ? 0 : i + 1] - vertices[i];
      sensors[i] = m + unit(cross(along, plane.normal)) * SensorOffset;
      continue;
    }
    const Ray toEdge = Ray::between(centroid, m);
    sensors[i] = centroid + toEdge.direction * (r + SensorOffset);
  }
  hasSensors = vertexCount > 0;
}

void Surface::setObstructing(int flag) {
  obstructing = flag != 0 ? 1 : 0;
  // Clearing the flag keeps the sensors; bounds and area limit stay as
  // prepared.
  if (obstructing && !hasSensors && vertexCount > 0) computeSensors();
}

double Surface::areaFrom(const Vector3& p) const {
  double sum = 0.0;
  for (std::uint16_t i = 0; i < vertexCount; ++i) {
    const std::uint16_t j = (i + 1 == vertexCount) ? 0 : i + 1;
    sum += triangleArea(p, vertices[i], vertices[j]);
  }
  return sum;
}

bool Surface::contains(const Vector3& p) const {
  if (!veltrox::contains(bounds, p)) return false;
  if (isRectangle) return true;
  return areaFrom(p) <= areaLimit;
}

Vector3 Surface::edgeMidpoint(unsigned i) const {
  const unsigned j = (i + 1 == vertexCount) ? 0 : i + 1;
  return midpoint(vertices[i], vertices[j]);
}

Ray Surface::edgeRay(unsigned i) const {
  const unsigned j = (i + 1 == vertexCount) ? 0 : i + 1;
  return Ray::between(vertices[i], vertices[j]);
}

double Surface::distanceToEdges(const Vector3& p) const {
  double best = NotFound;
  for (std::uint16_t i = 0; i < vertexCount; ++i) {
    const double d = distanceToRay(p, edgeRay(i));
    if (d < best) best = d;
  }
  return best;
}

}  // namespace veltrox
