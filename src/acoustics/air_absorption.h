// How much energy the air takes per metre in each octave band. The physical
// rule is the atmospheric absorption of ISO 9613-1 at 101.325 kPa, evaluated
// at the exact octave midband frequencies 1000 × 10^(3k/10) Hz; it depends on
// the temperature as well as on the relative humidity.
#pragma once

#include "acoustics/band_tables.h"

namespace veltrox {

// ISO 9613-1 attenuation coefficient in dB per metre for a pure tone of
// `hertz` at `celsius` and `humidityPercent` (relative), 101.325 kPa.
double isoAirAttenuationDecibels(double hertz, double celsius, double humidityPercent);

// The exact midband frequency of band i (31.62 Hz ... 15849 Hz).
double exactMidbandFrequency(int band);

struct AirAttenuation {
  // Energy attenuation coefficient per band, in nepers per metre of energy:
  // the energy after r metres is exp(-perMetre[i] r) of what it was.
  double perMetre[BandCount] = {};

  // ISO 9613-1 at the exact midband frequencies.
  static AirAttenuation iso9613(double celsius, double humidityPercent);
};

}  // namespace veltrox
