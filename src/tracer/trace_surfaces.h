// The traceable surfaces of an assembled room as flat arrays, built once
// before tracing: one slot per face or wall in model-list order (obstructing
// ones first), each naming its polygon and, for a wall, its openings. The
// tracer's inner loops walk these arrays only: no virtual calls, no pointer
// chasing through the entity lists, no allocation.
//
// This is the piece an acceleration structure will replace; it keeps the
// list order so that the tracer's ties come out as they do on the list.
#pragma once

#include <cstdint>
#include <vector>

#include "acoustics/band_spectrum.h"
#include "foundation/geometry.h"

namespace veltrox {

class Face;
class MaterialTable;
class RoomModel;

enum class SurfaceKind : std::uint8_t { Face, Door, Hole };

struct TracePolygon {
  Plane plane;
  BoundingBox bounds;
  double areaLimit = 0.0;
  std::uint32_t firstVertex = 0;
  std::uint16_t vertexCount = 0;
  // Index of the first sensor, -1 for a surface without sensors.
  std::int32_t firstSensor = -1;
  std::uint16_t wallIndex = 0;
  std::uint16_t material = 0;
  bool isRectangle = false;
  bool obstructing = false;
  bool passOnce = false;
  SurfaceKind kind = SurfaceKind::Face;
  // For a door: the polygon of its wall's own face; -1 otherwise.
  std::int32_t wallFace = -1;
  const Spectrum* absorption = nullptr;
  const Spectrum* transmissionLoss = nullptr;
  const Spectrum* diffusion = nullptr;
  // The entity it was made from.
  const Face* face = nullptr;
};

struct TraceSlot {
  std::int32_t polygon = -1;
  // The wall's openings and member faces, in the wall's list order.
  std::uint32_t firstMember = 0;
  std::uint16_t memberCount = 0;
};

class TraceSurfaces {
 public:
  TraceSurfaces() = default;
  // Each polygon points at its material's spectra in `materials`, which
  // outlives the surfaces.
  TraceSurfaces(const RoomModel& model, const MaterialTable& materials) { build(model, materials); }

  void build(const RoomModel& model, const MaterialTable& materials);

  // Point-in-polygon for a point in the polygon's plane: the box first, then
  // (unless a rectangle) the triangle areas from the point to the edges.
  bool contains(const TracePolygon& p, const Vector3& point) const {
    if (!veltrox::contains(p.bounds, point)) return false;
    if (p.isRectangle) return true;
    return areaFrom(p, point) <= p.areaLimit;
  }
  double areaFrom(const TracePolygon& p, const Vector3& point) const {
    const Vector3* v = &vertices[p.firstVertex];
    const std::uint16_t n = p.vertexCount;
    double sum = 0.0;
    for (std::uint16_t i = 0; i < n; ++i) sum += triangleArea(point, v[i], v[(i + 1) % n]);
    return sum;
  }
  Ray edgeRay(const TracePolygon& p, std::uint16_t i) const {
    const Vector3* v = &vertices[p.firstVertex];
    return Ray::between(v[i], v[(i + 1) % p.vertexCount]);
  }
  Vector3 edgeMidpoint(const TracePolygon& p, std::uint16_t i) const {
    const Vector3* v = &vertices[p.firstVertex];
    return midpoint(v[i], v[(i + 1) % p.vertexCount]);
  }
  // Smallest distance to the lines of the edges; 1e9 without vertices.
  double distanceToEdges(const TracePolygon& p, const Vector3& point) const {
    double best = NotFound;
    for (std::uint16_t i = 0; i < p.vertexCount; ++i) {
      const double d = distanceToRay(point, edgeRay(p, i));
      if (d < best) best = d;
    }
    return best;
  }
  const Vector3& sensor(const TracePolygon& p, std::uint16_t i) const {
    return sensors[p.firstSensor + i];
  }
  // A screen's doors stand in it: what the pyramid meets there may pass
  // through to the receivers behind, as through the screen itself.
  bool obstructs(const TracePolygon& p) const {
    return p.obstructing ||
           (p.kind == SurfaceKind::Door && p.wallFace >= 0 && polygons[p.wallFace].obstructing);
  }

  std::vector<TracePolygon> polygons;
  std::vector<TraceSlot> slots;
  // The plane of each slot's polygon, apart and by component, so that the
  // scan over all slots reads them in one pass that the compiler vectorises.
  std::vector<double> planeX;
  std::vector<double> planeY;
  std::vector<double> planeZ;
  std::vector<double> planeD;
  std::vector<std::int32_t> members;
  std::vector<Vector3> vertices;
  std::vector<Vector3> sensors;
  // The first obstructingSlots slots are the obstructing faces and walls.
  std::uint32_t obstructingSlots = 0;
  // The area that sound meets: every slot's surface, both sides of an
  // obstructing one (a screen stands in the room with air on either side).
  double surfaceArea = 0.0;
  // The median area of the slots' surfaces: the size of the room's
  // features (the faces of furniture, columns, balcony fronts).
  double medianFaceArea = 0.0;
  // Per band, the absorption of the faces weighted by their area (screens
  // twice): what a pyramid that meets the faces in proportion to their area
  // loses at a reflection.
  Spectrum meanAbsorption;

  // The area of a convex polygon, from a fan of triangles.
  double polygonArea(const TracePolygon& p) const {
    const Vector3* v = &vertices[p.firstVertex];
    double sum = 0.0;
    for (std::uint16_t i = 1; i + 1 < p.vertexCount; ++i) sum += triangleArea(v[0], v[i], v[i + 1]);
    return sum;
  }
};

}  // namespace veltrox
