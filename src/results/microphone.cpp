#include "results/microphone.h"

#include <cmath>

#include "model/receiver.h"

namespace veltrox {

namespace {

// A horizontal direction divided by its length unless that is exactly 1.
void horizontalUnit(double& x, double& y) {
  const double len = std::sqrt(x * x + y * y);
  if (len == 1.0) return;
  x /= len;
  y /= len;
}

}  // namespace

Microphone::Microphone() = default;

Microphone::Microphone(const Ray& ray) : axis(ray.direction), position(ray.origin) {}

Microphone::Microphone(const Receiver& entity) : Microphone(entity.axis()) {}

void Microphone::reset() {
  histogram.reset();
  earlySum.fill(0.0);
  lfcSum.fill(0.0);
  leSum.fill(0.0);
  lfSum.fill(0.0);
}

bool Microphone::hit(const Spectrum& e, double t, std::uint16_t order, double rx, double ry) {
  if (!histogram.add(e, t, order)) return false;
  const double delta = t - histogram.directTime();
  if (delta > EarlyWindow) return true;
  if (rx == 0.0 && ry == 0.0) return true;
  double ax = axis.x;
  double ay = axis.y;
  horizontalUnit(ax, ay);
  horizontalUnit(rx, ry);
  const double c = ax * rx + ay * ry;
  // A vertical axis gives NaN here, which fails the test: no lateral sums.
  if (!(c > -1.0 && c < 1.0)) return true;
  const double s = std::sqrt(1.0 - c * c);
  earlySum.add(e);
  if (delta < LateralStart) return true;
  // E × s and E × s² are spectra of their own, rounded to float before they
  // are added, like every other product of a spectrum; one rounding for the
  // product and the sum would change the sums' last bits.
  Spectrum lateral = e;
  lateral.scale(s);
  lfcSum.add(lateral);
  Spectrum squared = e;
  squared.scale(s * s);
  lfSum.add(squared);
  if (delta >= EfficiencyStart) leSum.add(squared);
  return true;
}

}  // namespace veltrox
