#include "run/trace_settings.h"

#include <cmath>

namespace veltrox {

TraceSettings::TraceSettings() { setTemperature(20.0); }

TraceSettings::~TraceSettings() {
  if (hitFile) std::fclose(hitFile);
}

void TraceSettings::setTemperature(double degrees) {
  Temperature = degrees;
  SoundSpeed = 20.05 * std::sqrt(degrees + 273.16);
}

}  // namespace veltrox
