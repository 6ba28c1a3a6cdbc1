#include "acoustics/air_absorption.h"

#include <cmath>
#include <numbers>

namespace veltrox {

namespace {

constexpr double ReferenceTemperature = 293.15;    // K
constexpr double TriplePointTemperature = 273.16;  // K

}  // namespace

double isoAirAttenuationDecibels(double hertz, double celsius, double humidityPercent) {
  const double T = celsius + 273.15;
  // The ambient pressure is the reference one, 101.325 kPa.
  const double pressureRatio = 1.0;
  // Molar concentration of water vapour in percent, from the relative
  // humidity and the saturation vapour pressure.
  const double c = -6.8346 * std::pow(TriplePointTemperature / T, 1.261) + 4.6151;
  const double h = humidityPercent * std::pow(10.0, c) / pressureRatio;
  const double tr = T / ReferenceTemperature;
  // Relaxation frequencies of oxygen and nitrogen.
  const double frO = pressureRatio * (24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h));
  const double frN = pressureRatio * std::pow(tr, -0.5) *
                     (9.0 + 280.0 * h * std::exp(-4.170 * (std::pow(tr, -1.0 / 3.0) - 1.0)));
  const double f2 = hertz * hertz;
  const double classical = 1.84e-11 / pressureRatio * std::sqrt(tr);
  const double oxygen = 0.01275 * std::exp(-2239.1 / T) / (frO + f2 / frO);
  const double nitrogen = 0.1068 * std::exp(-3352.0 / T) / (frN + f2 / frN);
  return 8.686 * f2 * (classical + std::pow(tr, -2.5) * (oxygen + nitrogen));
}

double exactMidbandFrequency(int band) {
  // Band 5 is 1 kHz; octaves are 10^(3/10) apart in the base-ten series.
  return 1000.0 * std::pow(10.0, 0.3 * (band - 5));
}

AirAttenuation AirAttenuation::iso9613(double celsius, double humidityPercent) {
  AirAttenuation air;
  for (int i = 0; i < BandCount; ++i) {
    const double decibels =
        isoAirAttenuationDecibels(exactMidbandFrequency(i), celsius, humidityPercent);
    // A level falling by L dB is an energy factor 10^(-L/10) = exp(-L ln10 / 10).
    // An air the formula has no answer for (at or below absolute zero)
    // absorbs nothing rather than filling the histograms with NaN.
    air.perMetre[i] =
        std::isfinite(decibels) && decibels > 0.0 ? decibels * (std::numbers::ln10 / 10.0) : 0.0;
  }
  return air;
}

}  // namespace veltrox
