#include "analysis/energy_histogram.h"

#include <algorithm>
#include <cmath>

namespace veltrox {

namespace {

constexpr const char* BandLabels[ReportBandCount] = {
    "31.5Hz", "63Hz", "125Hz", "250Hz", "500Hz", "1KHz", "2KHz", "4KHz", "8KHz", "16KHz", "L", "A"};

// IEC 61672 A-weighting at the octave centres, in dB.
constexpr double AWeightingDb[OctaveBandCount] = {-39.4, -26.2, -16.1, -8.6, -3.2,
                                                  0.0,   1.2,   1.0,   -1.1, -6.6};

}  // namespace

const char* reportBandLabel(int index) {
  if (index < 0) index = 0;
  return BandLabels[std::min(index, ReportBandCount - 1)];
}

double aWeightingFactor(int band) { return std::pow(10.0, AWeightingDb[band] / 10.0); }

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
