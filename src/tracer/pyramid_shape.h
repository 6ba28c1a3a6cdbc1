// A pyramid of sound as seen from its apex: three edge directions and the
// values that the receiver test needs (centroid, radius, tip plane, tip area),
// brought up to date when a receiver test needs them after the edges moved.
#pragma once

#include <limits>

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
  // The receiver test by the signs of the edge planes (pyramid_shape.cpp):
  // the edge planes' normals edge[i] × edge[i+1], brought up to date after
  // each move, and margins that hold for the tip area they were worked out
  // for over the next MarginMoves mirrorings. A direction whose smallest
  // barycentric coordinate on the tip plane is at least insideMargin is
  // inside, one at most -outsideMargin outside; infinite margins leave
  // every direction to the areas.
  mutable Vector3 edgeNormal[3];
  mutable double insideMargin = std::numeric_limits<double>::infinity();
  mutable double outsideMargin = std::numeric_limits<double>::infinity();
  mutable double marginTipArea = std::numeric_limits<double>::quiet_NaN();
  mutable int movesSinceMargins = 0;
  mutable bool normalsStale = true;
  static constexpr int MarginMoves = 16;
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
  // Recomputes tip plane, centroid, radius, the edge planes and their
  // margins from the edges.
  void refresh() const;
  // The edge test's margins from the mean of the squared lengths of
  // edge[1] - edge[0] and edge[2] - edge[0] and the tip normal's length.
  void refreshMargins(double meanSquare, double normalLength) const;
  void refreshEdgeNormals() const;
  // Reflects edges and axis in the plane's normal (its offset is not used).
  void mirror(const Plane& plane);
  // Turns edges and axis back, as at an edge or corner of the room.
  void reverse();

  bool containsTip(const Vector3& point) const;
  // What the areas would answer for direction d (non-zero), told by the
  // signs of the edge planes without a root: 1 inside, -1 outside, 0 where
  // d lies too close to an edge plane to tell. Brings the normals and
  // margins up to date first.
  int edgeSide(const Vector3& d) const;
  // v is a unit direction from the apex.
  bool containsDirection(const Vector3& v) const;
  // containsDirection(unit(d)) for a non-zero d, without the unit where a
  // component of d already lies on the far side of the axis's.
  bool containsToward(const Vector3& d) const;
};

}  // namespace veltrox
