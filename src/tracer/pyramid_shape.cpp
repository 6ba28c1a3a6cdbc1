#include "tracer/pyramid_shape.h"

#include <algorithm>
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

// The receiver test by the signs of the edge planes
// -----------------------------------------------------
// containsDirection decides with roots: the tip point p (where the line of
// the direction meets the tip plane), its distance from the centroid, and
// the three areas from p, whose sum must stay within tipArea. edgeSide
// answers as it does wherever the answer is clear, from three dot products.
//
// Exactly, with the current edges E0, E1, E2, ν_i = E_i × E_i+1 and
// N = ν_0 + ν_1 + ν_2 = (E1 - E0) × (E2 - E0), the line along d meets the
// plane through the edges at p* with barycentric coordinates
// β_i = d·ν_i / d·N (those of E_i+2), the same for d and -d, as the areas
// are. The triangle's area is A = |N| / 2; the areas from p* add up to
// A Σ|β_i|, which is A inside and at least A (1 + 2 |β_i|) for a negative
// β_i. Each area is half an edge's length times p's distance from the
// edge's line, so moving p by δ moves their sum by at most δ P / 2, with
// the perimeter P <= 6 R, R the largest distance of an edge from the
// centroid c. u = 2^-53 is the unit roundoff; the constants carry slack.
//
// The computed values against the exact ones (edges of length <= 1.01):
// - edgeNormal_i and w_i = d·edgeNormal_i err by less than E = 5.2 u |d|_1,
//   their sum w by E_w = 3 E + 2.1 u Σ|w_i|. Beyond 2 E_w, w has the sign
//   of d·N; with m the smallest w_i with that sign taken out, every β_i is
//   at least μ where m - E >= μ (|w| + E_w), and some β_i at most -τ where
//   m + E <= -τ (|w| + E_w). edgeSide's bounds are larger by a third and
//   more, which covers the roundings of its own comparisons.
// - |N_c - N| <= 5.7 u |a||b| <= 8 u M, M the mean of |a|² and |b|²
//   (a, b the two differences): the tip normal's direction errs by
//   ε_N <= 8 u M / A_lo + 3.7 u, the plane's offset and g (the product of
//   the unit direction v, itself within 3.7 u, and the tip normal) by
//   ε_1 = 1.02 (ε_N + 10.8 u) each; H <= |H*| bounds the apex's distance
//   from the plane.
// - With ρ = |p*| = |t*| and ε_1 / |g*| <= 0.005, t errs by 1.01 (ε_1 / H
//   + ε_1 ρ / H + u) of itself and v t by 4.8 u |t|:
//   δ = |p - p*| <= 1.02 ρ (ε_1 (1 + ρ) / H + 6 u).
// - The centroid errs by e_c <= 8 u, the computed squares of distances from
//   it by 5.1 u of themselves; each computed area errs by 1.3 u of itself
//   plus 2.8 u times the product of its two sides' lengths, the sum by 2 u.
// Inside (every β_i >= μ): |p* - c| <= (1 - 3μ) R, as at the corners of the
// shrunken triangle, so the squared distance is at most radiusSquared once
// 3 μ R >= δ + 2 e_c + 5.3 u R; ρ <= 1.01 keeps g above H / 1.01 - ε_1 >>
// 1e-6; the areas add up to at most A (1 + 3.4 u) + 3.1 R δ + 35 u R²,
// within tipArea when the allowance covers that.
// Outside (some β_i <= -τ): with h the smallest height of the triangle,
// |β_j - 1/3| <= |p* - c| / h, and B = 3 R² / A_lo >= 3 R / h. If some
// |β_j - 1/3| >= B, p* lies 3 R or more from c: a passing g keeps ρ below
// 1.04e6, δ stays below |p* - c| / 2 (below R for ρ <= 2, below 0.5 % of
// |p* - c| beyond), and the distance test refuses. Otherwise ρ <= 1.01 +
// 3 B R and the areas add up to at least (1 - 3.4 u)(A (1 + 2 τ) - 3 R δ)
// - 17.4 u R (R (1 + 3 B) + δ), above tipArea for the τ below.
//
// The margins are worked out in refresh and kept while the pyramid is
// mirrored: a reflection is orthogonal, and the rounded one (in a normal
// whose squared length is within 8 u of 1) moves each edge by less than
// 41 u from the exact image, so after k < MarginMoves mirrorings the edges
// lie within D = 41 u MarginMoves of an exact image of those the margins
// were worked out from. Moving the corners by D moves A by at most
// 3 D (R + 2 D), R and c by 2 D and D, the differences by 2 D, M by
// 8 D R + 4 D², N by 8 D R + 4 D², which tilts the tip plane by at most
// (8 D R + 4 D²) / A_lo: the bounds below cover all of it. A reversal, a
// normal far from unit or a new tip area has them worked out afresh.
// Shapes beyond these bounds (tiny, flat or wide ones, edges far from unit
// length) keep infinite margins.
void PyramidShape::refresh() const {
  stale = false;
  const Vector3 a = edge[1] - edge[0];
  const Vector3 b = edge[2] - edge[0];
  const Vector3 n = cross(a, b);
  double normalLength = 0.0;
  if (n == Origin) {
    // A pyramid replayed from a logged ray has three equal edges and no tip
    // plane; a zero normal makes every direction parallel to it, so the
    // receiver test rejects them all without dividing by zero.
    tipPlane = Plane(Origin, 0.0, true);
  } else {
    // unit(n), keeping the length for the margins.
    normalLength = length(n);
    const Vector3 u = normalLength == 1.0
                          ? n
                          : Vector3{n.x / normalLength, n.y / normalLength, n.z / normalLength};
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
  refreshEdgeNormals();
  refreshMargins((dot(a, a) + dot(b, b)) * 0.5, normalLength);
}

void PyramidShape::refreshEdgeNormals() const {
  normalsStale = false;
  for (int i = 0; i < 3; ++i) edgeNormal[i] = cross(edge[i], edge[(i + 1) % 3]);
}

void PyramidShape::refreshMargins(double meanSquare, double normalLength) const {
  constexpr double u = 0x1p-53;
  constexpr double Infinite = std::numeric_limits<double>::infinity();
  constexpr double D = 41 * u * MarginMoves;
  insideMargin = Infinite;
  outsideMargin = Infinite;
  marginTipArea = tipArea;
  movesSinceMargins = 0;
  // |E| + D <= 1.01.
  for (const Vector3& e : edge)
    if (!(dot(e, e) <= 1.02)) return;
  const double rHi = radius * (1 + 1e-12) + 1e-14 + 2 * D;
  const double rLo = radius * (1 - 1e-12) - 1e-14 - 2 * D;
  const double moved = 3 * D * (rHi + 2 * D);
  const double areaLo = (normalLength * (1 - 3 * u) - 8 * u * meanSquare) * 0.5 - moved;
  const double areaHi = (normalLength * (1 + 3 * u) + 8 * u * meanSquare) * 0.5 + moved;
  if (!(areaLo > 0.0 && rLo >= 1e-10)) return;
  const double spread = 8 * D * rHi + 4 * D * D;
  const double eps1 = 1.02 * (8 * u * (meanSquare * (1 + 4 * u) + spread) / areaLo + 10.8 * u);
  const double h = std::fabs(tipPlane.d) - eps1 - D - 1.01 * spread / areaLo;
  if (!(h >= 0.5 && eps1 <= 1e-9)) return;
  // Far points: δ below R for ρ <= 2.
  if (!(2.04 * (3 * eps1 / h + 6 * u) <= rLo)) return;
  const double deltaIn = 1.03 * (2.01 * eps1 / h + 6 * u);
  const double mu = 1.1 * (deltaIn + 16 * u + 5.3 * u * rHi) / (3 * rLo);
  const double needed = areaHi * (1 + 3.5 * u) + 3.1 * rHi * deltaIn + 35 * u * rHi * rHi;
  if (mu <= 0.01 && tipArea >= needed * (1 + 1e-12)) insideMargin = mu;
  const double far = 3 * rHi * rHi / areaLo;
  const double rho = 1.01 + 3 * far * rHi;
  if (!(eps1 * (1 + rho) / h <= 1e-3)) return;
  const double deltaNear = 1.02 * rho * (eps1 * (1 + rho) / h + 6 * u);
  const double lo = areaLo * (1 - 3.5 * u);
  const double tau =
      (tipArea - lo + 3.1 * rHi * deltaNear + 17.5 * u * rHi * (rHi * (1 + 3 * far) + deltaNear)) /
      (2 * lo);
  outsideMargin = std::max(tau, 0.0) * (1 + 1e-6);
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
  normalsStale = true;
  // The edge test's margins allow for the roundings of reflections in unit
  // normals only.
  constexpr double NormalSlack = 8 * 0x1p-53;
  if (std::fabs(dot(plane.normal, plane.normal) - 1.0) <= NormalSlack)
    ++movesSinceMargins;
  else
    movesSinceMargins = MarginMoves;
}

void PyramidShape::reverse() {
  for (Vector3& e : edge) e = unit(-e);
  axis = unit(-axis);
  stale = true;
  normalsStale = true;
  movesSinceMargins = MarginMoves;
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

}  // namespace veltrox
