#include "analysis/energy_histogram.h"

#include <algorithm>
#include <cmath>

#include "acoustics/band_tables.h"
#include "acoustics/band_spectrum.h"

namespace veltrox {

static_assert(OctaveBandCount == BandCount && LinearTotal == LinearTotalIndex &&
              AWeightedTotal == AWeightedTotalIndex);

const char* reportBandLabel(int index) { return bandLabelHz(std::max(index, 0)); }

// From the constant table, so that the analysis needs no attached library.
double aWeightingFactor(int band) { return std::pow(10.0, AWeightingDecibels[band] / 10.0); }

std::size_t EnergyHistogram::directClass() const {
  if (classes.empty()) return 0;
  std::size_t k = classes.size() - 1;
  // The direct time is written with six significant digits; the small
  // allowance keeps a time on a class boundary in the class it starts.
  if (precision > 0 && std::isfinite(directTime) && directTime >= 0) {
    const double exact = std::floor(directTime / precision + 1e-6);
    if (exact < static_cast<double>(k)) k = static_cast<std::size_t>(exact);
  }
  for (std::size_t i = 0; i < k; ++i) {
    for (double e : classes[i]) {
      if (e > 0) return i;
    }
  }
  return k;
}

std::vector<double> EnergyHistogram::series(int index) const {
  std::vector<double> out(classes.size(), 0.0);
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const BandValues& c = classes[k];
    if (index < OctaveBandCount) {
      out[k] = c[static_cast<std::size_t>(index)];
    } else {
      double sum = 0;
      for (int b = 0; b < OctaveBandCount; ++b) {
        sum += c[static_cast<std::size_t>(b)] * (index == LinearTotal ? 1.0 : aWeightingFactor(b));
      }
      out[k] = sum;
    }
  }
  return out;
}

bool EnergyHistogram::holdsEnergy() const {
  for (const BandValues& c : classes) {
    for (double e : c) {
      if (e > 0) return true;
    }
  }
  return false;
}

}  // namespace veltrox
