/*
 * Flattens the room model into arrays the tracer can index. build walks the entity list once; an
 * entity with a main face becomes a slot whose polygon comes from addPolygon, and a wall's other
 * surfaces are added as members of the same slot. Slots and the four plane arrays run in parallel,
 * while vertices, sensors and members are shared arrays addressed by ranges. The polygons point
 * into the model and the material table, so both must stay in place while the surfaces are used.
 */
#include "tracer/trace_surfaces.h"

#include <algorithm>

#include "acoustics/material_table.h"
#include "model/face.h"
#include "model/room_model.h"
#include "model/wall.h"

namespace veltrox {

namespace {

std::int32_t addPolygon(TraceSurfaces& s, const Face& face, SurfaceKind kind,
                        const MaterialTable& materials) {
  TracePolygon p;
  p.plane = face.plane;
  p.bounds = face.bounds;
  p.areaLimit = face.areaLimit;
  p.firstVertex = static_cast<std::uint32_t>(s.vertices.size());
  p.vertexCount = face.vertexCount;
  for (std::uint16_t i = 0; i < face.vertexCount; ++i) s.vertices.push_back(face.vertices[i]);
  if (face.hasSensors) {
    p.firstSensor = static_cast<std::int32_t>(s.sensors.size());
    for (std::uint16_t i = 0; i < face.vertexCount; ++i) s.sensors.push_back(face.sensors[i]);
  }
  p.wallIndex = face.wallIndex;
  p.material = face.material;
  p.isRectangle = face.isRectangle != 0;
  p.obstructing = face.obstructing != 0;
  p.passOnce = face.passOnce != 0;
  p.kind = kind;
  p.absorption = &materials.absorption(face.material);
  p.transmissionLoss = &materials.transmissionLoss(face.material);
  p.diffusion = &materials.diffusion(face.material);
  p.face = &face;
  s.polygons.push_back(p);
  // An index stays valid when polygons grows, as a pointer would not.
  return static_cast<std::int32_t>(s.polygons.size() - 1);
}

// The members of a wall other than its own face, in the wall's list order,
// as the slot's members; a door knows the wall's face it sits in.
void addWallMembers(TraceSurfaces& s, const Wall& wall, TraceSlot& slot,
                    const MaterialTable& materials) {
  std::vector<std::int32_t> own;
  for (const Entity* m = wall.head(); m; m = m->next()) {
    // The wall's own face is already the slot's polygon.
    if (m == wall.face()) continue;
    const int kind = m->kind();
    if (kind != KindFace && kind != KindDoor && kind != KindHole) continue;
    const SurfaceKind sk = kind == KindDoor   ? SurfaceKind::Door
                           : kind == KindHole ? SurfaceKind::Hole
                                              : SurfaceKind::Face;
    const std::int32_t index = addPolygon(s, *static_cast<const Face*>(m), sk, materials);
    if (sk == SurfaceKind::Door) s.polygons[index].wallFace = slot.polygon;
    own.push_back(index);
  }
  slot.firstMember = static_cast<std::uint32_t>(s.members.size());
  slot.memberCount = static_cast<std::uint16_t>(own.size());
  s.members.insert(s.members.end(), own.begin(), own.end());
}

}  // namespace

void TraceSurfaces::build(const RoomModel& model, const MaterialTable& materials) {
  polygons.clear();
  slots.clear();
  planeX.clear();
  planeY.clear();
  planeZ.clear();
  planeD.clear();
  members.clear();
  vertices.clear();
  sensors.clear();
  obstructingSlots = 0;
  surfaceArea = 0.0;
  medianFaceArea = 0.0;
  double weighted[BandCount] = {};
  std::vector<double> areas;
  // Counts every entity, also those without a main face, because obstructingCount is compared with
  // list positions: with a count of 5 and one faceless entity among the first five,
  // obstructingSlots ends at 4.
  std::uint32_t position = 0;
  for (const Entity* e = model.head(); e; e = e->next(), ++position) {
    const Face* face = mainFace(*e);
    if (!face) continue;
    TraceSlot slot;
    slot.polygon = addPolygon(*this, *face, SurfaceKind::Face, materials);
    if (e->kind() == KindWall) addWallMembers(*this, static_cast<const Wall&>(*e), slot, materials);
    const bool obstructing = position < model.obstructingCount;
    if (obstructing) ++obstructingSlots;
    const double area = polygonArea(polygons[slot.polygon]);
    // An obstructing surface counts twice, in the area and in the weights alike: an ordinary 10 at
    // absorption 0.2 and an obstructing 5 at 0.6 give (2 + 6) / 20 = 0.4. A wall's members add
    // nothing here.
    surfaceArea += area * (obstructing ? 2.0 : 1.0);
    if (const Spectrum* alpha = polygons[slot.polygon].absorption)
      for (int i = 0; i < BandCount; ++i)
        weighted[i] +=
            area * (obstructing ? 2.0 : 1.0) * std::clamp(double(alpha->bands[i]), 0.0, 1.0);
    areas.push_back(area);
    slots.push_back(slot);
    const Plane& plane = polygons[slot.polygon].plane;
    planeX.push_back(plane.normal.x);
    planeY.push_back(plane.normal.y);
    planeZ.push_back(plane.normal.z);
    planeD.push_back(plane.d);
  }
  for (int i = 0; i < BandCount; ++i)
    meanAbsorption.bands[i] =
        surfaceArea > 0.0 ? static_cast<float>(weighted[i] / surfaceArea) : 0.0f;
  if (!areas.empty()) {
    // Four areas give the third smallest, without averaging the middle two. The reordering does no
    // harm, because nothing pairs areas with slots.
    std::nth_element(areas.begin(), areas.begin() + areas.size() / 2, areas.end());
    medianFaceArea = areas[areas.size() / 2];
  }
}

}  // namespace veltrox
