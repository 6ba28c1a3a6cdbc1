// The prepared geometry of one planar polygon and the point tests the tracer
// calls on it. A plain, trivially copyable struct with fixed storage, so that
// the tracer can copy surfaces into a flat array and the tests never allocate.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "foundation/geometry.h"

namespace veltrox {

// Material codes 0..1023 have data of their own in the materials file.
inline constexpr int MaterialCount = 1024;

// A surface keeps at most 24 vertices.
inline constexpr std::uint16_t MaxVertices = 24;

// How far the box of a surface that is not obstructing is grown on every side.
inline constexpr double BoundsMargin = 0.0001;
// The box of an obstructing surface grows by the geometric tolerance only.
inline constexpr double ScreenBoundsMargin = Tolerance;
// Added to the polygon's area for the point test: small for obstructing and
// rectangular surfaces, generous for the others.
inline constexpr double TightAreaTolerance = 0.001;
inline constexpr double LooseAreaTolerance = 0.05;
// How far beyond an edge's midpoint its sensor lies.
inline constexpr double SensorOffset = 0.01;

struct Surface {
  std::uint8_t obstructing = 0;  // bit 0 of the flags in the file
  std::uint8_t passOnce = 0;     // bit 1 of the flags
  std::uint16_t material = 0;
  std::uint16_t vertexCount = 0;  // 0, or 3 to 24 once prepared
  std::uint16_t wallIndex = 0;    // given by the room assembly, 1-based
  bool hasSensors = false;        // sensors hold one point per edge
  int isRectangle = 0;            // axis-aligned rectangle: no area test
  double areaLimit = 0.0;         // area plus tolerance
  Plane plane;                    // through vertices 0, 1, 2
  Vector3 centroid{Origin};
  BoundingBox bounds;
  std::array<Vector3, MaxVertices> vertices{};
  std::array<Vector3, MaxVertices> sensors{};

  // Computes everything the point tests need from vertices[0..vertexCount),
  // which hold at least three snapped vertices, the first three not collinear.
  void prepare();
  // Making a surface obstructing computes its sensors when it has none; the
  // bounds and area limit keep the values they were prepared with.
  void setObstructing(int flag);

  // Point-in-polygon test for a point in (or very near) the plane: a box
  // test, then for anything but an axis-aligned rectangle an area sum. Holds
  // for convex polygons.
  bool contains(const Vector3& p) const;
  // Sum of the areas of the triangles from p to every edge: the polygon's
  // area for a point inside a convex polygon, more outside.
  double areaFrom(const Vector3& p) const;
  // Midpoint of the edge from vertex i to vertex (i + 1) mod n.
  Vector3 edgeMidpoint(unsigned i) const;
  // The ray from vertex i towards vertex (i + 1) mod n.
  Ray edgeRay(unsigned i) const;
  // Smallest distance from p to the lines (not segments) of the edges; 1e9
  // for a surface without vertices.
  double distanceToEdges(const Vector3& p) const;

 private:
  void computeSensors();
};

static_assert(std::is_trivially_copyable_v<Surface>);

}  // namespace veltrox
