// One pyramid of sound on its way through the room: its virtual source (the
// source mirrored through every reflection so far), its shape as seen from
// there, its central ray from the last reflection point, and its energy.
#pragma once

#include <cstdint>

#include "acoustics/band_spectrum.h"
#include "foundation/geometry.h"
#include "tracer/pyramid_shape.h"

namespace veltrox {

struct Pyramid {
  Vector3 virtualSource;
  PyramidShape shape;
  std::int32_t level = 0;
  Ray ray;
  double lastSegment = NotFound;
  double pathLength = 0.0;
  double pathSquares = 0.0;
  bool passedThrough = false;
  Spectrum energy;
  // Per band, the share of the energy already scattered: it only grows.
  Spectrum diffuse;
  // The pyramid's part of the source's power, Ω / 4π with Ω its solid angle
  // when generated (the physical energy rules; 0 under the literal ones).
  // A receiver inside the pyramid takes the intensity of the whole emission
  // from the virtual source, but scattered energy leaves the pyramid, and
  // only the power the pyramid carries can rain from its reflection points.
  double share = 0.0;
};

}  // namespace veltrox
