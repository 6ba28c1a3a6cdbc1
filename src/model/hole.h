// An opening in a wall's face: a point of the wall that falls in a hole lets
// the sound through. Outside a wall a hole is never hit.
#pragma once

#include "model/face.h"

namespace veltrox {

class Hole : public Face {
 public:
  Hole() = default;
  Hole(const Hole& other) = default;

  int kind() const override { return KindHole; }
  const char* nameOf() const override { return "Hole"; }
  // A POLYLINE on layer 1, its outline closed.
  void exportDxf(std::ostream& out) const override { writeDxfPolyline(out); }
};

}  // namespace veltrox
