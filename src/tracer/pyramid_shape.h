// A pyramid of sound as seen from its apex: three edge directions and the
// values that the receiver test needs (centroid, radius, tip plane, tip area),
// brought up to date when a receiver test needs them after the edges moved.
#pragma once

#include "foundation/geometry.h"

namespace veltrox {

struct PyramidShape {
  Vector3 edge[3];
  Vector3 axis;
  // Derived from the edges by refresh(). Mirroring and reversal only mark
  // them stale: a pyramid that no receiver's direction comes near between
  // two reflections never needs them, and the receiver tests bring them up
  // to date first.
  mutable Vector3 centroid;
  mutable double radius = 0.0;
  // radius computed as the root of radiusSquared, and the square above
  // which a point is surely farther from the centroid than the radius.
  mutable double radiusSquared = 0.0;
  mutable double beyondRadius = 0.0;
  mutable Plane tipPlane;
  mutable bool stale = false;
  double tipArea = 0.0;
  // Above its square the rounded root of a square exceeds the rounded
  // radius by far more than the two roundings (2^-52 of the radius).
  static constexpr double RadiusMargin = 0x1p-40;
  static constexpr double MinFastSquare = 1e-280;
  static constexpr double MaxFastSquare = 1e280;

  // Edges a, b, c (unit directions); the tip area is computed here once and
  // kept through mirroring and reversal, which preserve it.
  void set(const Vector3& a, const Vector3& b, const Vector3& c);
  // Recomputes tip plane, centroid and radius from the edges.
  void refresh() const;
  // Reflects edges and axis in the plane's normal (its offset is not used).
  void mirror(const Plane& plane);
  // Turns edges and axis back, as at an edge or corner of the room.
  void reverse();

  bool containsTip(const Vector3& point) const;
  // v is a unit direction from the apex.
  bool containsDirection(const Vector3& v) const;
  // containsDirection(unit(d)) for a non-zero d, without the unit where a
  // component of d already lies on the far side of the axis's.
  bool containsToward(const Vector3& d) const;
};

}  // namespace veltrox
