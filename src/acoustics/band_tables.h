// The constant tables of the ten octave bands: centre frequencies, the
// A-weighting factors and the constants of the attenuation rules. Built on
// first use and never changed afterwards.
#pragma once

namespace veltrox {

inline constexpr int BandCount = 10;

// Octave centres 31.5 Hz .. 16 kHz, in band order.
inline constexpr double BandFrequencies[BandCount] = {31.5,   63.0,   125.0,  250.0,  500.0,
                                                      1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

// A-weighting corrections at the octave centres, in dB.
inline constexpr double AWeightingDecibels[BandCount] = {-39.4, -26.2, -16.1, -8.6, -3.2,
                                                         0.0,   1.2,   1.0,   -1.1, -6.6};

struct BandTables {
  BandTables();

  double frequency[BandCount];
  // f² per band: the air absorption grows with the square of the frequency.
  double frequencySquared[BandCount];
  // 10^(correction / 10): the energy factor of each band in an A-weighted sum.
  double aWeighting[BandCount];
  // K = ln(10) * 1.7e-9: air absorption exp(-K f² r / H) with H in percent.
  double airConstant;
  double sqrtTen;
};

// The one set of tables.
const BandTables& bandTables();

}  // namespace veltrox
