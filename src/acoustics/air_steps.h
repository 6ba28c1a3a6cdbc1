// The air's energy factors exp(-perMetre[i] j step) at whole steps j of a
// distance, for the distances of one room: a distance r = j step + f then
// costs its band factors a row of this table and a short polynomial in f
// instead of ten exponentials. The step is short enough that the polynomial
// (to f^4) is within 3e-13 of exp(-perMetre[i] f) in every band.
#pragma once

#include <cstddef>
#include <vector>

#include "acoustics/air_absorption.h"

namespace veltrox {

struct AirSteps {
  // Bands per row: the ten bands and two of no air, so that a row is three
  // blocks of four.
  static constexpr int RowLength = 12;
  // The most rows kept: a room longer than this many steps leaves its far
  // distances to the exponentials.
  static constexpr std::size_t MaxRows = 8192;
  // perMetre × step never exceeds this: the polynomial's error is below
  // its fifth power over 120 (2.4e-13).
  static constexpr double MaxStepAttenuation = 1.0 / 128.0;

  double step = 0.0;
  double inverseStep = 0.0;
  // count × RowLength factors; none without air or for a room of no size.
  std::vector<double> rows;
  std::size_t count = 0;
  // The air's perMetre, padded to the row length.
  double perMetre[RowLength] = {};

  // The table for distances up to `longest` metres (or up to MaxRows steps).
  static AirSteps over(const AirAttenuation& air, double longest);
};

}  // namespace veltrox
