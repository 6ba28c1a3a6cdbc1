// The faces a segment crosses, nearest first, in a fixed array: no
// allocation per receiver.
#pragma once

#include <cstdint>

namespace veltrox {

class HitList {
 public:
  static constexpr std::uint16_t Capacity = 32;
  struct Entry {
    std::int32_t polygon;
    double distance;
  };

  // Goes before the first entry at the same or a greater distance; a full
  // list loses its last entry, and an entry that would land beyond the end is
  // dropped.
  void insert(std::int32_t polygon, double distance) {
    std::uint16_t at = 0;
    while (at < count_ && entries_[at].distance < distance) ++at;
    if (at >= Capacity) return;
    std::uint16_t last = count_ < Capacity ? count_ : Capacity - 1;
    for (std::uint16_t i = last; i > at; --i) entries_[i] = entries_[i - 1];
    entries_[at] = {polygon, distance};
    if (count_ < Capacity) ++count_;
  }
  void clear() { count_ = 0; }
  std::uint16_t count() const { return count_; }
  const Entry& operator[](std::uint16_t i) const { return entries_[i]; }

 private:
  Entry entries_[Capacity];
  std::uint16_t count_ = 0;
};

}  // namespace veltrox
