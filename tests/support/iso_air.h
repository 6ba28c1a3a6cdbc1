// Atmospheric absorption written out again from ISO 9613-1 (101.325 kPa),
// for tests that hold the tracer's energies against it: the formula of the
// standard's annex, at the exact octave midband frequencies.
#pragma once

#include <cmath>

namespace veltrox::testing {

// The standard's attenuation coefficient in dB per metre.
inline double isoAirDecibelsPerMetre(double hertz, double celsius = 20.0, double humidity = 50.0) {
  const double T = celsius + 273.15;
  const double tr = T / 293.15;
  const double psat = std::pow(10.0, -6.8346 * std::pow(273.16 / T, 1.261) + 4.6151);
  const double h = humidity * psat;
  const double frO = 24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h);
  const double frN =
      std::pow(tr, -0.5) * (9.0 + 280.0 * h * std::exp(-4.170 * (std::pow(tr, -1.0 / 3.0) - 1.0)));
  const double f2 = hertz * hertz;
  return 8.686 * f2 *
         (1.84e-11 * std::sqrt(tr) +
          std::pow(tr, -2.5) * (0.01275 * std::exp(-2239.1 / T) / (frO + f2 / frO) +
                                0.1068 * std::exp(-3352.0 / T) / (frN + f2 / frN)));
}

// 1000 · 10^(0.3 k) Hz for band k + 5.
inline double exactMidband(int band) {
  return 1000.0 * std::pow(10.0, 0.3 * (band - 5));
}

// The energy left after r metres of air in a band.
inline double isoAirFactor(int band, double r, double celsius = 20.0, double humidity = 50.0) {
  return std::pow(10.0, -isoAirDecibelsPerMetre(exactMidband(band), celsius, humidity) * r / 10.0);
}

}  // namespace veltrox::testing
