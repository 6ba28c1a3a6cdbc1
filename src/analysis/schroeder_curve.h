// The backward-integrated decay of one band's energy histogram: point j is
// the level, in dB relative to the whole response, of the energy arriving j
// class widths or more after the time origin. Each class's energy is taken at
// the start of its class counted from the start of the direct sound's class,
// which on average is where its arrivals lie relative to the direct sound.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace veltrox {

// A decay line fitted by least squares: level(t) = intercept + slope × t,
// t in seconds from the time origin, level in dB.
struct DecayFit {
  double slope = 0.0;
  double intercept = 0.0;
  double top = 0.0;     // fit interval, dB
  double bottom = 0.0;  // fit interval, dB
  // Time for 60 dB of decay at the fitted slope.
  double reverberationTime() const { return -60.0 / slope; }
};

class SchroederCurve {
 public:
  // energy: one value per class; origin: the index of the direct sound's class.
  SchroederCurve(const std::vector<double>& energy, std::size_t origin, double precision);

  std::size_t size() const { return levels_.size(); }
  double precision() const { return precision_; }
  // Level of point j in dB (0 at j = 0); minus infinity once no energy follows.
  double level(std::size_t j) const { return levels_[j]; }
  double time(std::size_t j) const { return static_cast<double>(j) * precision_; }
  double totalEnergy() const { return total_; }

  // How far the decay can be trusted, in dB: the drop reached three quarters
  // of the way to the last class holding energy. A histogram cut off at its
  // end loses the energy after it, so the backward integral falls away
  // steeply over its last part; the final quarter is kept as margin. 0 when
  // the band holds no energy.
  double decayRange() const { return range_; }

  // The time at which the curve first reaches the level (linear in dB
  // between points); none when it never does.
  std::optional<double> crossingTime(double level) const;

  // Least-squares line through the points between top and bottom (dB, top
  // above bottom), including the exact crossings of both limits; none when
  // the decay range does not cover the bottom.
  std::optional<DecayFit> fit(double top, double bottom) const;

 private:
  std::vector<double> levels_;
  double precision_;
  double total_ = 0.0;
  double range_ = 0.0;
};

}  // namespace veltrox
