// A planar polygon of the model: the common surface, and the base of holes
// and doors. Its prepared geometry is the Surface it derives from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/diagnostics.h"
#include "model/entity.h"
#include "model/surface.h"

namespace veltrox {

class Face : public Entity, public Surface {
 public:
  Face() = default;
  // A stand-alone copy: flags and material of the other face, its vertices
  // prepared again (sensors only when obstructing), wallIndex 0, in no list.
  Face(const Face& other);

  int kind() const override { return KindFace; }
  const char* nameOf() const override { return "Face"; }
  bool sameAs(const Entity& other) const override;
  // flags material n, then "  x y z" per vertex.
  void write(std::ostream& out, unsigned depth) const override;
  // flags, material, n, then n vertices; the surface is then prepared.
  void read(ModelStream& in) override;
  // One 3DFACE on layer 0.
  void exportDxf(std::ostream& out) const override;
  void extendBounds(Vector3& min, Vector3& max) const override;
  bool isValid() const override { return vertexCount > 2; }

  // Cleans (repeated vertices dropped, snapped to the 1e-6 grid), checks and
  // prepares the surface. False, leaving it without vertices, when rejected;
  // the reasons are warned about with the surface's name and `line`.
  bool setVertices(const Vector3* src, std::size_t n, Diagnostics& diagnostics);

  // The model line the surface was read at, for its messages.
  std::uint16_t line = 0;

 protected:
  void writeDxfFace(std::ostream& out) const;
  void writeDxfPolyline(std::ostream& out) const;

 private:
  // Without diagnostics (a copy) neither the rejection nor the shape is
  // reported.
  bool store(const Vector3* src, std::size_t n, Diagnostics* diagnostics);
  void reportShape(Diagnostics& diagnostics) const;
};

}  // namespace veltrox
