// When a message pump may look at the system's queue: at most once per
// interval. Looking costs a call into the window system, which under Wine
// is a round trip to its server; a run pumps after every pyramid and
// between reflections, far more often than a person can see or click, so
// the Windows build looks only when the interval has passed since the last
// pump began. A pump that found messages runs on until the queue is empty.
#pragma once

#include <cstdint>

namespace veltrox {

inline constexpr std::int64_t PumpIntervalMs = 50;

class PumpThrottle {
 public:
  explicit PumpThrottle(std::int64_t interval = PumpIntervalMs) : interval_(interval) {}

  // Called at each look at the queue with the clock in milliseconds: true
  // when the queue is to be read. A pump already under way goes on.
  bool mayLook(std::int64_t now) {
    if (pumping_) return true;
    if (looked_ && now - last_ < interval_ && now >= last_) return false;
    looked_ = true;
    last_ = now;
    pumping_ = true;
    return true;
  }
  // The queue was found empty: this pump is over.
  void pumpEnded() { pumping_ = false; }

 private:
  std::int64_t interval_;
  std::int64_t last_ = 0;
  bool looked_ = false;
  bool pumping_ = false;
};

}  // namespace veltrox
