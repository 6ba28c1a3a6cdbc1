#include "tracer/level_advice.h"

#include <cmath>
#include <numbers>

#include "tracer/pyramid_generator.h"

namespace veltrox {

LevelAdvice adviseLevel(std::int32_t level, double widestArea, double soundSpeed, double wanted) {
  LevelAdvice advice;
  advice.wanted = wanted;
  const std::int32_t count = PyramidGenerator::pyramidCount(level);
  if (level < 0 || count <= 0 || !(widestArea > 0.0) || !std::isfinite(widestArea) ||
      !(soundSpeed > 0.0))
    return advice;
  // The mean solid angle of a pyramid is 4π / N; its cross-section at c t is
  // Ω (c t)².
  const double omega = 4.0 * std::numbers::pi / count;
  advice.wideAfter = std::sqrt(widestArea / omega) / soundSpeed;
  advice.tooLow = advice.wideAfter < wanted;
  const double reach = soundSpeed * wanted;
  const double needed = 4.0 * std::numbers::pi * reach * reach / widestArea;
  advice.level = level;
  while (advice.level < 27 && 8.0 * std::ldexp(1.0, advice.level) < needed) ++advice.level;
  return advice;
}

}  // namespace veltrox
