#include "analysis/acoustic_parameters.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace veltrox {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// Classes whose start lies before the limit; the allowance keeps 0.05 / 0.001
// at 50 classes whatever the rounding of the division.
std::size_t classesBefore(double limit, double precision) {
  const double n = std::ceil(limit / precision - 1e-9);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::optional<double> clarity(double early, double late, unsigned noLateGap, unsigned& gaps) {
  if (late > 0 && early > 0) return 10.0 * std::log10(early / late);
  if (late > 0) {
    gaps |= GapNoEarly;
    return -Infinity;
  }
  gaps |= noLateGap;
  return Infinity;
}

}  // namespace

double freeFieldEnergyAt10m(double power) {
  if (!(power > 0)) return 0.0;
  return power / (4.0 * std::numbers::pi * 100.0);
}

AcousticParameters computeAcousticParameters(const std::vector<double>& energy, std::size_t origin,
                                             double precision, std::optional<double> reference) {
  AcousticParameters p;
  const SchroederCurve curve(energy, origin, precision);
  p.totalEnergy = curve.totalEnergy();
  p.range = curve.decayRange();
  if (!(p.totalEnergy > 0)) {
    p.gaps |= GapNoEnergy;
    return p;
  }

  if (auto f = curve.fit(0.0, -10.0))
    p.EDT = f->reverberationTime();
  else
    p.gaps |= GapRangeEdt;
  if (auto f = curve.fit(-5.0, -25.0))
    p.T20 = f->reverberationTime();
  else
    p.gaps |= GapRangeT20;
  if (auto f = curve.fit(-5.0, -35.0)) {
    p.T30 = f->reverberationTime();
    p.t30Fit = f;
  } else {
    p.gaps |= GapRangeT30;
  }

  const std::size_t n50 = classesBefore(0.050, precision);
  const std::size_t n80 = classesBefore(0.080, precision);
  double early50 = 0, late50 = 0, early80 = 0, late80 = 0, moment = 0;
  for (std::size_t j = 0; origin + j < energy.size(); ++j) {
    const double e = energy[origin + j];
    (j < n50 ? early50 : late50) += e;
    (j < n80 ? early80 : late80) += e;
    moment += static_cast<double>(j) * precision * e;
  }
  p.C50 = clarity(early50, late50, GapNoLate50, p.gaps);
  p.C80 = clarity(early80, late80, GapNoLate80, p.gaps);
  p.D50 = early50 / p.totalEnergy;
  p.Ts = moment / p.totalEnergy;

  if (!reference) {
    p.gaps |= GapNoPower;
  } else if (!(*reference > 0)) {
    p.gaps |= GapPowerNotPositive;
  } else {
    p.G = 10.0 * std::log10(p.totalEnergy / *reference);
  }
  return p;
}

}  // namespace veltrox
