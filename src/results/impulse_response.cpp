#include "results/impulse_response.h"

#include <cmath>
#include <limits>

namespace veltrox {

ImpulseResponse::ImpulseResponse(double time, double precision)
    : last_(lastClassFor(time, precision)),
      precision_(precision),
      // NaN where 1 / Precision is not finite: the quotient decides.
      inversePrecision_(std::isfinite(1.0 / precision) ? 1.0 / precision
                                                       : std::numeric_limits<double>::quiet_NaN()) {
  // One spare entry behind the last class, as the results files expect.
  classes_.assign(std::size_t(last_) + 2, Spectrum());
  reset();
}

std::uint16_t ImpulseResponse::lastClassFor(double time, double precision) {
  if (!(precision > 0.0)) return 0;
  const double n = std::floor(time / precision + 0.5);
  // NaN fails this test, as a negative n does, before the cast; infinity goes on to the cap below.
  if (!(n >= 0.0)) return 0;
  if (n > double(MaxLastClass)) return MaxLastClass;
  return static_cast<std::uint16_t>(n);
}

void ImpulseResponse::reset() {
  for (Spectrum& s : classes()) s.fill(0.0);
  firstTime_ = 1e9;
  directSeen_ = false;
}

void ImpulseResponse::setDirect(double t) {
  // Lets add accept one order-0 arrival for the new source.
  directSeen_ = false;
  directTime_ = t;
  if (t < firstTime_) firstTime_ = t;
}

}  // namespace veltrox
