// The process-wide table of receivers. While tracing they occupy indices
// 1, 2, 3, ... in model order and index 0 stays empty. The slots grow like a
// PointerArray: 4 at first, to index × 3/2 + 1 when an index beyond them is
// set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/geometry.h"
#include "model/room_model.h"
#include "results/microphone.h"

namespace veltrox {

// An index that means "the first empty slot".
inline constexpr std::uint32_t FirstEmptySlot = 0xffff;

class Diagnostics;
class Receiver;

class MicrophoneTable {
 public:
  MicrophoneTable();
  ~MicrophoneTable();
  MicrophoneTable(const MicrophoneTable&) = delete;
  MicrophoneTable& operator=(const MicrophoneTable&) = delete;

  // A receiver facing along the ray, at index count + 1, with the run's time
  // classes. False, storing nothing, when 65535 are stored already or the
  // record cannot be made; std::bad_alloc when its histogram cannot be.
  bool addReceiver(const Ray& ray, const TimeClasses& classes);
  // The same for the model's entity (its ray from position towards aim).
  bool addReceiver(const Receiver& entity, const TimeClasses& classes);
  // Stores a receiver at `index` (FirstEmptySlot: the first empty slot, or
  // just past the end when every slot is full), growing the slots when the
  // index lies beyond them and replacing a receiver held there. Returns the
  // index used.
  std::uint32_t set(std::unique_ptr<Microphone> microphone, std::uint32_t index);
  // The receiver at index, or null for an empty slot or an index beyond the
  // slots.
  Microphone* at(std::uint32_t index) const {
    return index < slots_.size() ? slots_[index].get() : nullptr;
  }

  // Destroys the receiver at index, if any; the others keep their indices.
  void remove(std::uint32_t index);

  // Empties the table and adds the model's receivers in model order, each
  // with the run's time classes and the time the sound of the nearest source
  // takes to reach it at `soundSpeed`. A histogram that cannot be had is the
  // fatal "Can't allocate impulse response data".
  void assign(const RoomModel& model, const TimeClasses& classes, double soundSpeed,
              Diagnostics& diagnostics);

  void resetAll();
  // The lateral rule of every stored receiver, set before a run's hits.
  void setLateralRule(LateralRule rule);
  // Destroys every receiver, from the last slot to the first.
  void clear();

  std::uint32_t count() const { return count_; }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(slots_.size()); }

 private:
  std::vector<std::unique_ptr<Microphone>> slots_;
  std::uint32_t count_ = 0;
};

}  // namespace veltrox
