// A growable array of owned objects. Each slot is empty or holds one object;
// the array destroys what it holds. It grows to one and a half times the
// requested index plus one and never shrinks.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/t_object.h"

namespace veltrox {

template <typename T>
class PointerArray {
 public:
  static constexpr std::uint32_t InitialSlots = 4;

  PointerArray() : items_(InitialSlots) {}
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;
  PointerArray(PointerArray&&) noexcept = default;
  PointerArray& operator=(PointerArray&&) noexcept = default;
  ~PointerArray() { removeAt(NoIndex); }

  std::uint32_t capacity() const { return static_cast<std::uint32_t>(items_.size()); }
  std::uint32_t count() const { return count_; }

  // New storage of n slots with the old ones at the front; never smaller.
  void resize(std::uint32_t n) {
    if (n > items_.size()) items_.resize(n);
  }

  // Stores the object at `index` (NoIndex: the first empty slot, or the one
  // just past the end) and returns the index used. An object already in the
  // slot is destroyed and replaced.
  unsigned set(std::unique_ptr<T> object, unsigned index = NoIndex) {
    if (index == NoIndex) index = firstEmpty();
    if (index >= capacity()) resize(static_cast<std::uint32_t>(std::uint64_t{index} * 3 / 2 + 1));
    std::unique_ptr<T>& slot = items_[index];
    if (!slot) ++count_;
    slot = std::move(object);
    if (!slot) --count_;
    return index;
  }
  // Takes ownership of a raw object.
  unsigned set(T* object, unsigned index = NoIndex) {
    return set(std::unique_ptr<T>(object), index);
  }

  // The object, or null for an empty slot or an index beyond the capacity.
  T* at(unsigned index) const { return index < items_.size() ? items_[index].get() : nullptr; }

  // An index beyond the capacity (NoIndex in particular) destroys every
  // object, last slot first. Otherwise the object at the index is destroyed
  // and the following slots move down one place.
  void removeAt(unsigned index) {
    if (index >= items_.size()) {
      for (auto it = items_.rbegin(); it != items_.rend(); ++it) it->reset();
      count_ = 0;
      return;
    }
    if (items_[index]) --count_;
    items_[index].reset();
    for (std::size_t i = index; i + 1 < items_.size(); ++i) items_[i] = std::move(items_[i + 1]);
    items_.back().reset();
  }

 private:
  unsigned firstEmpty() const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i]) return static_cast<unsigned>(i);
    }
    return static_cast<unsigned>(items_.size());
  }

  std::vector<std::unique_ptr<T>> items_;
  std::uint32_t count_ = 0;
};

}  // namespace veltrox
