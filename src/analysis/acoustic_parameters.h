// The room-acoustic parameters of one band of an energy impulse response,
// computed from its histogram: reverberation times from the backward
// integral, clarity, definition, centre time and strength from energy sums
// around the direct sound.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "analysis/schroeder_curve.h"

namespace veltrox {

// Why a parameter has no value; one bit each, collected per receiver.
enum ParameterGap : unsigned {
  GapNone = 0,
  GapNoEnergy = 1u << 0,  // the band holds no energy
  GapRangeEdt = 1u << 1,  // decay range below 10 dB
  GapRangeT20 = 1u << 2,  // below 25 dB
  GapRangeT30 = 1u << 3,  // below 35 dB
  GapNoLate50 = 1u << 4,  // nothing after 50 ms: C50 is +inf
  GapNoLate80 = 1u << 5,  // nothing after 80 ms: C80 is +inf
  GapNoEarly = 1u << 6,   // nothing before 50 or 80 ms: C is -inf
  GapNoPower = 1u << 7,   // no source power for G
  GapPowerNotPositive = 1u << 8,
};

struct AcousticParameters {
  std::optional<double> T20, T30, EDT;  // seconds
  // Clarities in dB; plus or minus infinity when all energy lies on one side
  // of the limit (a single arrival has C50 = C80 = +inf).
  std::optional<double> C50, C80;
  std::optional<double> D50;  // fraction of the energy in the first 50 ms
  std::optional<double> Ts;   // centre time, seconds
  std::optional<double> G;    // strength, dB
  double range = 0.0;         // decay range reached, dB
  double totalEnergy = 0.0;
  std::optional<DecayFit> t30Fit;
  unsigned gaps = GapNone;
};

// The free-field reference of the strength: the energy that a source of the
// given power delivers at 10 m without obstacles, W / (4π · 10²), in the units
// the tracer delivers (spreading only; air absorption is not part of the
// reference). Non-positive powers give 0.
double freeFieldEnergyAt10m(double power);

// energy: one value per class; origin: the direct sound's class; reference:
// the free-field energy at 10 m of the same source (none: G is omitted).
AcousticParameters computeAcousticParameters(const std::vector<double>& energy, std::size_t origin,
                                             double precision, std::optional<double> reference);

}  // namespace veltrox
