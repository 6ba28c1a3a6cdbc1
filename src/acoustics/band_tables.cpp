#include "acoustics/band_tables.h"

#include <cmath>
#include <numbers>

namespace veltrox {

BandTables::BandTables() {
  for (int i = 0; i < BandCount; ++i) {
    frequency[i] = BandFrequencies[i];
    frequencySquared[i] = BandFrequencies[i] * BandFrequencies[i];
    aWeighting[i] = std::pow(10.0, AWeightingDecibels[i] / 10.0);
  }
  airConstant = std::numbers::ln10 * 1.7e-9;
  sqrtTen = std::sqrt(10.0);
}

const BandTables& bandTables() {
  // Of plain numbers only, so it needs no destruction at the process's end.
  static const BandTables tables;
  return tables;
}

}  // namespace veltrox
