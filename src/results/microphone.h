// A receiver: where it is, where it faces, its energy histogram and the four
// running sums of the early arrivals from which LFC, LE and LF are formed.
#pragma once

#include <cstdint>
#include <limits>

#include "acoustics/band_spectrum.h"
#include "foundation/geometry.h"
#include "results/impulse_response.h"
#include "tracer/hit_sink.h"

namespace veltrox {

// Window of the early energy after the direct sound, and the starts of the
// lateral windows.
inline constexpr double EarlyWindow = 0.080;
inline constexpr double LateralStart = 0.005;
inline constexpr double EfficiencyStart = 0.025;

class Receiver;

// How an arrival's direction weighs in the lateral sums. Iso3382: by the
// angle between its direction in space and the receiver's lateral axis
// (horizontal, at right angles to where the receiver faces), every early
// arrival counting in the early sum. Horizontal: by the angle between the
// receiver's axis and the arrival projected onto the horizontal plane,
// arrivals exactly along the axis left out of every sum.
enum class LateralRule : std::uint8_t { Horizontal, Iso3382 };

class Microphone final : public HitSink {
 public:
  // Axis (1, 0, 0) at the origin; the histogram has the run's classes.
  explicit Microphone(const TimeClasses& classes);
  Microphone(double time, double precision) : Microphone(TimeClasses{time, precision}) {}
  // Facing along the ray's direction, at its origin.
  Microphone(const Ray& ray, const TimeClasses& classes);
  // From the model's entity: facing from its position towards its aim.
  Microphone(const Receiver& entity, const TimeClasses& classes);

  // Histogram and the four sums to 0.
  void reset();
  // Delivers E arriving at t (seconds) after `order` reflections, travelling
  // along `ray`. False when the histogram refuses it (a second direct sound).
  bool hit(const Spectrum& e, double t, std::uint16_t order, const Ray& ray) {
    return hit(e, t, order, ray.direction);
  }
  // The same, given the unit direction of travel (the tracer's sink).
  bool hit(const Spectrum& e, double t, std::uint16_t order, const Vector3& travel) override;
  void prefetch(double t) const override { histogram.prefetch(t); }

  // Chooses the lateral rule and works out the lateral axis once, before
  // the hits of a run.
  void setLateralRule(LateralRule rule);
  LateralRule lateralRule() const { return lateralRule_; }

  Vector3 axis{AxisX};
  Vector3 position{Origin};
  ImpulseResponse histogram;
  // All arrivals up to 80 ms after the direct sound.
  Spectrum earlySum;
  // The lateral sums below weigh each arrival by α, the angle between its
  // direction and the receiver's axis (Horizontal), or by cos φ = sin α, φ
  // the angle to the lateral axis in space (Iso3382).
  // Energy × |sin α|, 5..80 ms.
  Spectrum lfcSum;
  // Energy × sin² α, 25..80 ms.
  Spectrum leSum;
  // Energy × sin² α, 5..80 ms.
  Spectrum lfSum;

 private:
  void addHorizontal(const Spectrum& e, double delta, double dx, double dy);
  void addIso(const Spectrum& e, double delta, const Vector3& travel);

  LateralRule lateralRule_ = LateralRule::Horizontal;
  // Horizontal, at right angles to the axis; none for a vertical axis.
  Vector3 lateralAxis_{Origin};
  bool hasLateralAxis_ = false;
  // The horizontal unit of `axis` for the Horizontal rule, and the axis it
  // was made from (NaN: none yet, unequal to every axis).
  Vector3 horizontalFrom_{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
  double horizontalX_ = 0.0;
  double horizontalY_ = 0.0;
};

}  // namespace veltrox
