// The reflection points of the current pyramid, and around one diffracted
// hit record its diffraction points, for the hit-level file.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

namespace veltrox {

class HitPath {
 public:
  static constexpr std::uint16_t Capacity = 64;
  struct Entry {
    std::uint16_t wallIndex;
    Vector3 point;
  };

  // False, storing nothing, when the path is full.
  bool push(const Vector3& point, std::uint16_t wallIndex) {
    if (count_ >= Capacity) return false;
    entries_[count_++] = {wallIndex, point};
    return true;
  }
  void pop() {
    if (count_ > 0) --count_;
  }
  void clear() { count_ = 0; }
  std::uint16_t count() const { return count_; }
  const Entry& operator[](std::uint16_t i) const { return entries_[i]; }

 private:
  Entry entries_[Capacity];
  std::uint16_t count_ = 0;
};

}  // namespace veltrox
