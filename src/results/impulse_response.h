// A receiver's energy histogram: one spectrum per time class of width
// Precision, classes 0..N with N = Time / Precision rounded (at most 60000),
// the last class also holding everything later. Also the direct-sound time
// of the source being traced and the earliest direct sound since the reset.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "acoustics/band_spectrum.h"

namespace veltrox {

inline constexpr std::uint16_t MaxLastClass = 60000;

// The time classes of a run: its Time and Precision, in seconds.
struct TimeClasses {
  double time = 1.0;
  double precision = 0.001;
};

class ImpulseResponse {
 public:
  // N from the run's Time and Precision. Throws std::bad_alloc when the
  // classes cannot be had; the caller reports it.
  explicit ImpulseResponse(const TimeClasses& classes)
      : ImpulseResponse(classes.time, classes.precision) {}
  ImpulseResponse(double time, double precision);

  // The last class N for a run of `time` seconds in classes of `precision`:
  // at least 0 (one class), at most MaxLastClass, also for zero, negative or
  // non-finite settings.
  static std::uint16_t lastClassFor(double time, double precision);

  // Every class to 0, first time 1e9, direct sound not seen; the direct time
  // stays.
  void reset();
  // A new source: its direct sound arrives at t.
  void setDirect(double t);
  // Adds E at time t to its class. A second direct sound (order 0) for the
  // same source is refused: several pyramids contain the receiver.
  bool add(const Spectrum& e, double t, int order) {
    if (order == 0 && directSeen_) return false;
    classes_[t == fetchedTime_ ? fetchedClass_ : classOf(t)].add(e);
    if (order == 0) {
      directSeen_ = true;
      directTime_ = t;
      if (t < firstTime_) firstTime_ = t;
    }
    return true;
  }
  // Fetches the class of t into cache ahead of its add.
  void prefetch(double t) const {
    fetchedTime_ = t;
    fetchedClass_ = classOf(t);
    const char* line = reinterpret_cast<const char*>(classes_.data() + fetchedClass_);
    __builtin_prefetch(line, 1);
    __builtin_prefetch(line + sizeof(Spectrum) - 1, 1);
  }
  // floor(t / Precision), kept within 0..N.
  std::size_t classOf(double t) const {
    // t × (1 / Precision) lies within 3 units in the last place of the
    // quotient (below 2^-33 for a product below 2^17). Farther than 2^-24
    // from every whole number, both lie between the same two and give the
    // same class: the product spares the division, the slowest step of an
    // arrival. Near one, and for what is not finite, the quotient decides.
    const double q = t * inversePrecision_;
    if (q >= 0x1p17) return last_;  // beyond every last class, as the quotient is
    if (q >= 0.0) {
      const double part = q - double(static_cast<std::int64_t>(q));
      if (part > ClassMargin && part < 1.0 - ClassMargin) return classOfQuotient(q);
    } else if (q < -ClassMargin) {
      return 0;
    }
    return classOfQuotient(t / precision_);
  }

  std::uint16_t lastClass() const { return last_; }
  // Classes 0..N (the spare entry behind them is left out).
  std::span<Spectrum> classes() { return {classes_.data(), std::size_t(last_) + 1}; }
  std::span<const Spectrum> classes() const { return {classes_.data(), std::size_t(last_) + 1}; }
  double precision() const { return precision_; }
  double directTime() const { return directTime_; }
  double firstTime() const { return firstTime_; }
  bool directSeen() const { return directSeen_; }

 private:
  static constexpr double ClassMargin = 0x1p-24;
  // The class of a quotient t / Precision, kept within 0..N.
  std::size_t classOfQuotient(double q) const {
    if (q >= double(last_)) return last_;
    if (q >= 1.0) return static_cast<std::size_t>(q);
    return 0;  // also a negative time or a non-finite quotient
  }

  std::uint16_t last_ = 0;
  double precision_ = 0.0;
  // 1 / Precision, or NaN where it is not finite.
  double inversePrecision_ = 0.0;
  std::vector<Spectrum> classes_;
  double directTime_ = 0.0;
  double firstTime_ = 1e9;
  bool directSeen_ = false;
  // The class of the time fetched last: its add follows soon and need not
  // divide again (NaN: none).
  mutable double fetchedTime_ = std::numeric_limits<double>::quiet_NaN();
  mutable std::size_t fetchedClass_ = 0;
};

}  // namespace veltrox
