// A pyramid of sound as seen from its apex: three edge directions and the
// values that the receiver test needs (centroid, radius, tip plane, tip area),
// brought up to date when a receiver test needs them after the edges moved.
#pragma once

#include <algorithm>
#include <cmath>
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

// Inline: the receiver loops call it for every receiver at every step.
inline bool PyramidShape::containsToward(const Vector3& d) const {
  // A product of d's component and the axis's below -1e-150, with |d| below
  // 1e50, stays below -1e-200 once d is divided by its length: the sign
  // test of containsDirection fails for unit(d) too, and nothing rounds it
  // to zero.
  constexpr double Clear = -1e-150;
  constexpr double LengthSquaredLimit = 1e100;
  if ((d.x * axis.x < Clear || d.y * axis.y < Clear || d.z * axis.z < Clear) &&
      dot(d, d) < LengthSquaredLimit)
    return false;
  // Where no product is negative, none is for unit(d) either: the sign test
  // passes, and the edge planes answer as the areas would, if they can.
  if (!(d.x * axis.x < 0.0 || d.y * axis.y < 0.0 || d.z * axis.z < 0.0)) {
    const int side = edgeSide(d);
    if (side != 0) return side > 0;
  }
  return containsDirection(unit(d));
}

inline int PyramidShape::edgeSide(const Vector3& d) const {
  if (movesSinceMargins >= MarginMoves || !(tipArea == marginTipArea))
    refresh();
  else if (normalsStale)
    refreshEdgeNormals();
  constexpr double u = 0x1p-53;
  const double l1 = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
  if (!(l1 > 1e-100 && l1 < 1e100)) return 0;
  const double w0 = dot(d, edgeNormal[0]);
  const double w1 = dot(d, edgeNormal[1]);
  const double w2 = dot(d, edgeNormal[2]);
  const double w = (w0 + w1) + w2;
  // Bounds of the errors of each w_i and of w (with slack, which also
  // covers the roundings of the comparisons below, as the margins' does).
  const double e = 8 * u * l1 + 1e-300;
  const double ew = 4 * e + 3 * u * (std::fabs(w0) + std::fabs(w1) + std::fabs(w2));
  const double aw = std::fabs(w);
  if (!(aw > 2 * ew)) return 0;
  // The smallest coordinate's numerator, with the sign of d·N taken out.
  const double m = w > 0.0 ? std::min(std::min(w0, w1), w2) : -std::max(std::max(w0, w1), w2);
  const double span = aw + ew;
  if (m - e >= insideMargin * span) return 1;
  if (m + e <= -outsideMargin * span) return -1;
  return 0;
}

}  // namespace veltrox
