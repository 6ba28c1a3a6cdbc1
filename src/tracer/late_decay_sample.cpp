#include "tracer/late_decay_sample.h"

#include <cmath>

namespace veltrox {

void LateDecaySample::add(const PyramidOutcome& outcome) {
  start_ += outcome.carriedAtStart;
  for (int j = 0; j < PyramidOutcome::ProbeCount; ++j) {
    const double p = outcome.carried[j];
    sums_[j] += p;
    squares_[j] += outcome.carriedSquares[j];
  }
}

LateDecaySample::Result LateDecaySample::result() const {
  Result r;
  if (!(start_ > 0.0)) return r;
  // 35 dB below the power emitted, interpolated between the probes on
  // either side in level and in the logarithm of the count.
  const double target = 35.0;
  double downBefore = 0.0, countBefore = 0.0, timeBefore = 0.0;
  for (int j = 0; j < PyramidOutcome::ProbeCount; ++j) {
    if (!(sums_[j] > 0.0 && squares_[j] > 0.0)) return r;
    const double down = 10.0 * std::log10(start_ / sums_[j]);
    const double count = sums_[j] * sums_[j] / squares_[j];
    const double time = PyramidOutcome::probeTime(j);
    if (down >= target) {
      const double f =
          j == 0 || down <= downBefore ? 1.0 : (target - downBefore) / (down - downBefore);
      r.reached = true;
      r.time = j == 0 ? time : timeBefore + f * (time - timeBefore);
      r.pyramids =
          j == 0 ? count
                 : std::exp(std::log(countBefore) + f * (std::log(count) - std::log(countBefore)));
      return r;
    }
    downBefore = down;
    countBefore = count;
    timeBefore = time;
  }
  return r;
}

}  // namespace veltrox
