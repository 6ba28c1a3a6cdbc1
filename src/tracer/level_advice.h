// Whether the pyramid count of a Level suits a room. A pyramid follows the
// image sources of its central ray only while its cross-section Ω r² stays
// small against the room's mean projected area S/4; past that, under the
// physical rules, it rains its energy diffusely. The advice names the Level
// that keeps the early reflections (or, without late rain, the whole traced
// Time) within that limit.
#pragma once

#include <cstdint>

namespace veltrox {

struct LevelAdvice {
  // The time after which the pyramids of the Level grow too wide.
  double wideAfter = 0.0;
  // The time the Level should cover, and the smallest Level that does.
  double wanted = 0.0;
  std::int32_t level = 0;
  bool tooLow = false;
};

// `widestArea` is the cross-section a pyramid may reach: the late-rain area
// with late rain, twice it without.
LevelAdvice adviseLevel(std::int32_t level, double widestArea, double soundSpeed, double wanted);

}  // namespace veltrox
