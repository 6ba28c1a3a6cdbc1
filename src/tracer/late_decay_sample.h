// How many pyramids the late decay of a source rests on. Under the physical
// rules scattered pyramids leave in directions drawn at random, and in a
// room whose walls scatter little the sound that is left 35 dB down may be
// carried by a few pyramids on grazing paths: its T30 then changes by some
// per cent with the draws. The effective count (Σ P)² / Σ P² of the power P
// the pyramids carry at the time the total has fallen by 35 dB tells how
// few; the trace warns when it is low and names the Level that gives four
// times as many.
#pragma once

#include "tracer/source_trace.h"

namespace veltrox {

class LateDecaySample {
 public:
  // The pyramids' outcomes, in pyramid order (the sums are formed in the
  // same order on any number of threads).
  void add(const PyramidOutcome& outcome);

  struct Result {
    bool reached = false;   // the traced time reached 35 dB down
    double time = 0.0;      // when it did, seconds
    double pyramids = 0.0;  // the effective count there
  };
  Result result() const;

  // Below this many the T30 of one set of draws may lie some per cent off.
  static constexpr double Enough = 40.0;

 private:
  double start_ = 0.0;
  double sums_[PyramidOutcome::ProbeCount] = {};
  double squares_[PyramidOutcome::ProbeCount] = {};
};

}  // namespace veltrox
