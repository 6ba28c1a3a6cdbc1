#include "analysis/schroeder_curve.h"

#include <cmath>

namespace veltrox {

namespace {

constexpr double MinusInfinity = -std::numeric_limits<double>::infinity();

}  // namespace

SchroederCurve::SchroederCurve(const std::vector<double>& energy, std::size_t origin,
                               double precision)
    : precision_(precision) {
  if (origin >= energy.size()) return;
  const std::size_t count = energy.size() - origin;
  std::vector<double> remaining(count, 0.0);
  double sum = 0.0;
  std::size_t last = count;  // last point holding energy, count when none
  for (std::size_t j = count; j-- > 0;) {
    const double e = energy[origin + j];
    if (e > 0 && last == count) last = j;
    sum += e;
    remaining[j] = sum;
  }
  total_ = sum;
  levels_.assign(count, MinusInfinity);
  if (!(total_ > 0)) return;
  for (std::size_t j = 0; j < count; ++j) {
    if (remaining[j] > 0) levels_[j] = 10.0 * std::log10(remaining[j] / total_);
  }
  const std::size_t trusted = (3 * (last + 1)) / 4;
  range_ = -levels_[trusted];
  if (range_ < 0) range_ = 0;  // -0 at the origin
}

std::optional<double> SchroederCurve::crossingTime(double level) const {
  for (std::size_t j = 0; j < levels_.size(); ++j) {
    if (levels_[j] > level) continue;
    if (j == 0) return 0.0;
    const double above = levels_[j - 1];
    const double below = levels_[j];
    if (!std::isfinite(below)) return time(j);
    return time(j - 1) + precision_ * (above - level) / (above - below);
  }
  return std::nullopt;
}

std::optional<DecayFit> SchroederCurve::fit(double top, double bottom) const {
  if (range_ < -bottom) return std::nullopt;
  const std::optional<double> start = crossingTime(top);
  const std::optional<double> end = crossingTime(bottom);
  if (!start || !end || !(*end > *start)) return std::nullopt;

  double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
  auto add = [&](double t, double l) {
    n += 1;
    st += t;
    sl += l;
    stt += t * t;
    stl += t * l;
  };
  add(*start, top);
  for (std::size_t j = 0; j < levels_.size(); ++j) {
    const double t = time(j);
    if (t > *start && t < *end) add(t, levels_[j]);
  }
  add(*end, bottom);

  const double denominator = n * stt - st * st;
  if (!(denominator > 0)) return std::nullopt;
  DecayFit f;
  f.slope = (n * stl - st * sl) / denominator;
  f.intercept = (sl - f.slope * st) / n;
  f.top = top;
  f.bottom = bottom;
  if (!(f.slope < 0)) return std::nullopt;
  return f;
}

}  // namespace veltrox
