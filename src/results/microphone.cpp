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

Microphone::Microphone(const TimeClasses& classes) : histogram(classes) {}

Microphone::Microphone(const Ray& ray, const TimeClasses& classes)
    : axis(ray.direction), position(ray.origin), histogram(classes) {}

Microphone::Microphone(const Receiver& entity, const TimeClasses& classes)
    : Microphone(entity.axis(), classes) {}

void Microphone::reset() {
  histogram.reset();
  earlySum.fill(0.0);
  lfcSum.fill(0.0);
  leSum.fill(0.0);
  lfSum.fill(0.0);
}

void Microphone::setLateralRule(LateralRule rule) {
  lateralRule_ = rule;
  // The lateral axis points to the receiver's left, level: a figure-of-eight
  // microphone's axis with its null towards where the receiver faces. A
  // receiver facing straight up or down has no front in the horizontal
  // plane, hence no left or right: it forms no lateral sums.
  const double h = std::sqrt(axis.x * axis.x + axis.y * axis.y);
  hasLateralAxis_ = h > 0.0;
  lateralAxis_ = hasLateralAxis_ ? Vector3{-axis.y / h, axis.x / h, 0.0} : Origin;
}

bool Microphone::hit(const Spectrum& e, double t, std::uint16_t order, const Vector3& travel) {
  if (!histogram.add(e, t, order)) return false;
  const double delta = t - histogram.directTime();
  if (delta > EarlyWindow) return true;
  if (lateralRule_ == LateralRule::Iso3382)
    addIso(e, delta, travel);
  else
    addHorizontal(e, delta, travel.x, travel.y);
  return true;
}

void Microphone::addIso(const Spectrum& e, double delta, const Vector3& travel) {
  if (!hasLateralAxis_) return;
  earlySum.add(e);
  if (delta < LateralStart) return;
  const double c = dot(travel, lateralAxis_);
  Spectrum lateral = e;
  lateral.scale(std::fabs(c));
  lfcSum.add(lateral);
  Spectrum squared = e;
  squared.scale(c * c);
  lfSum.add(squared);
  if (delta >= EfficiencyStart) leSum.add(squared);
}

void Microphone::addHorizontal(const Spectrum& e, double delta, double rx, double ry) {
  if (rx == 0.0 && ry == 0.0) return;
  if (axis != horizontalFrom_) {
    // The axis in the horizontal plane, worked out again only when the
    // axis has moved since.
    horizontalFrom_ = axis;
    horizontalX_ = axis.x;
    horizontalY_ = axis.y;
    horizontalUnit(horizontalX_, horizontalY_);
  }
  horizontalUnit(rx, ry);
  const double c = horizontalX_ * rx + horizontalY_ * ry;
  // A vertical axis gives NaN here, which fails the test: no lateral sums.
  if (!(c > -1.0 && c < 1.0)) return;
  const double s = std::sqrt(1.0 - c * c);
  earlySum.add(e);
  if (delta < LateralStart) return;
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
}

}  // namespace veltrox
