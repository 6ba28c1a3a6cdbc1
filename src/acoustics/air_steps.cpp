#include "acoustics/air_steps.h"

#include <algorithm>
#include <cmath>

namespace veltrox {

AirSteps AirSteps::over(const AirAttenuation& air, double longest) {
  AirSteps s;
  double most = 0.0;
  for (int i = 0; i < BandCount; ++i) {
    s.perMetre[i] = air.perMetre[i];
    most = std::max(most, air.perMetre[i]);
  }
  if (!(most > 0.0 && std::isfinite(most)) || !(longest > 0.0 && std::isfinite(longest))) return s;
  s.step = MaxStepAttenuation / most;
  s.inverseStep = 1.0 / s.step;
  // One row beyond the longest distance, for its rounding.
  const double wanted = std::floor(longest * s.inverseStep) + 2.0;
  s.count = wanted < double(MaxRows) ? static_cast<std::size_t>(wanted) : MaxRows;
  s.rows.assign(s.count * RowLength, 0.0);
  for (std::size_t j = 0; j < s.count; ++j)
    for (int i = 0; i < BandCount; ++i)
      s.rows[j * RowLength + i] = std::exp(-air.perMetre[i] * (double(j) * s.step));
  return s;
}

}  // namespace veltrox
