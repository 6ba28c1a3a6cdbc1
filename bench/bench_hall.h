// The hall the receiver and parallel benchmarks trace: 20 × 15 × 8 m, its
// walls cut into tiles × tiles rectangles (material 1) with panels inside
// (material 2), one source, and receivers spread over the floor plan.
#pragma once

#include <cmath>
#include <string>

#include "../tests/tracer/room_text.h"

namespace veltrox {

inline const Vector3 BenchHallSize{20, 15, 8};

// With 12 tiles and 136 panels, 1000 faces.
inline std::string benchHallFaces(int tiles = 12, int panels = 136) {
  return rooms::tiledBoxFaces(BenchHallSize, tiles, 1) +
         rooms::scatteredPanels(BenchHallSize, panels, 0.4, 2);
}

inline std::string benchHallSource() {
  return rooms::source({4.1, 5.3, 1.7}, {10, 7, 2});
}

// Receivers spread over the floor plan, inside the hall.
inline std::string benchHallReceivers(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += rooms::receiver({1.0 + std::fmod(2.0 + 3.1 * i, 18.0),
                            1.0 + std::fmod(1.0 + 2.3 * i, 13.0), 1.2 + std::fmod(0.3 * i, 5.0)});
  return out;
}

}  // namespace veltrox
