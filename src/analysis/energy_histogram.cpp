/*
 * Maps band words to report indices and back, and presents a histogram of ten octave bands per
 * time class as twelve report series. The two totals are not stored: series() sums them from the
 * ten bands, using aWeightingFactor() for the A-weighted one. directClass() gives the class from
 * which the parameters count time, so it and series() must be applied to the same classes.
 */
#include "analysis/energy_histogram.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "acoustics/band_spectrum.h"
#include "acoustics/band_tables.h"

namespace veltrox {

static_assert(OctaveBandCount == BandCount && LinearTotal == LinearTotalIndex &&
              AWeightedTotal == AWeightedTotalIndex);

const char* reportBandLabel(int index) {
  return bandLabelHz(std::max(index, 0));
}

// An index out of range is clamped to the nearest label, so -1 reads as "31.5 Hz"; test
// findReportBand()'s result before asking for a label.
const char* displayBandLabel(int index) {
  static constexpr const char* Labels[ReportBandCount] = {"31.5 Hz", "63 Hz",  "125 Hz", "250 Hz",
                                                          "500 Hz",  "1 kHz",  "2 kHz",  "4 kHz",
                                                          "8 kHz",   "16 kHz", "L",      "A"};
  return Labels[std::clamp(index, 0, ReportBandCount - 1)];
}

// The word is stripped step by step: "1 kHz" becomes "1khz", then "1k", then "1" with scale 1000,
// which gives 1000 Hz and band 5.
int findReportBand(const std::string& word) {
  std::string w;
  for (char c : word) {
    if (c != ' ') w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (w == "l") return LinearTotal;
  if (w == "a") return AWeightedTotal;
  if (w.size() > 2 && w.compare(w.size() - 2, 2, "hz") == 0) w.resize(w.size() - 2);
  double scale = 1;
  if (!w.empty() && w.back() == 'k') {
    scale = 1000;
    w.pop_back();
  }
  // from_chars would also take a minus sign, an exponent, "inf" or "nan"; this test turns them
  // away first. A bare "hz" ends here too.
  if (w.empty() || w.find_first_not_of("0123456789.") != std::string::npos) return -1;
  double value = 0;
  // The classic notation whatever the locale.
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
  if (ec != std::errc() || end != w.data() + w.size()) return -1;
  const double hz = value * scale;
  static constexpr double Centres[OctaveBandCount] = {31.5, 63,   125,  250,  500,
                                                      1000, 2000, 4000, 8000, 16000};
  for (int b = 0; b < OctaveBandCount; ++b) {
    // One percent of tolerance: 31.4 still names the 31.5 Hz band, 31 does not.
    if (std::fabs(hz - Centres[b]) < 0.01 * Centres[b]) return b;
  }
  return -1;
}

// From the constant table, so that the analysis needs no attached library.
double aWeightingFactor(int band) {
  return std::pow(10.0, AWeightingDecibels[band] / 10.0);
}

std::size_t EnergyHistogram::directClass() const {
  if (classes.empty()) return 0;
  // The last class stands when the direct time is unusable or lies beyond the histogram.
  std::size_t k = classes.size() - 1;
  // The direct time is written with six significant digits; the small
  // allowance keeps a time on a class boundary in the class it starts.
  if (precision > 0 && std::isfinite(directTime) && directTime >= 0) {
    // A quotient of 2.9999999 counts as 3 instead of falling back to class 2.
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
