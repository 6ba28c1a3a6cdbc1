// A receiver: where it is, where it faces, its energy histogram and the four
// running sums of the early arrivals from which LFC, LE and LF are formed.
#pragma once

#include <cstdint>

#include "acoustics/band_spectrum.h"
#include "foundation/geometry.h"
#include "results/impulse_response.h"

namespace veltrox {

// Window of the early energy after the direct sound, and the starts of the
// lateral windows.
inline constexpr double EarlyWindow = 0.080;
inline constexpr double LateralStart = 0.005;
inline constexpr double EfficiencyStart = 0.025;

class Receiver;

class Microphone {
 public:
  // Axis (1, 0, 0) at the origin.
  Microphone();
  // Facing along the ray's direction, at its origin.
  explicit Microphone(const Ray& ray);
  // From the model's entity: facing from its position towards its aim.
  explicit Microphone(const Receiver& entity);

  // Histogram and the four sums to 0.
  void reset();
  // Delivers E arriving at t (seconds) after `order` reflections, travelling
  // along `ray`. False when the histogram refuses it (a second direct sound).
  bool hit(const Spectrum& e, double t, std::uint16_t order, const Ray& ray) {
    return hit(e, t, order, ray.direction.x, ray.direction.y);
  }
  // The same, given only the horizontal part (dx, dy) of the direction of
  // travel: all the lateral sums look at.
  bool hit(const Spectrum& e, double t, std::uint16_t order, double dx, double dy);

  Vector3 axis{AxisX};
  Vector3 position{Origin};
  ImpulseResponse histogram;
  // All arrivals up to 80 ms after the direct sound.
  Spectrum earlySum;
  // Energy × |sin α|, 5..80 ms.
  Spectrum lfcSum;
  // Energy × sin² α, 25..80 ms.
  Spectrum leSum;
  // Energy × sin² α, 5..80 ms.
  Spectrum lfSum;
};

}  // namespace veltrox
