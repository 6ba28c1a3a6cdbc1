/*
 * Holds receivers in indexed slots and keeps count_ equal to the number of filled ones. To prepare
 * a run, assign clears the table, adds the model's receivers through addReceiver and set, then
 * sets their direct-sound times. Resetting and choosing the lateral rule pass over empty slots.
 */
#include "results/microphone_table.h"

#include <new>

#include "foundation/diagnostics.h"
#include "model/receiver.h"

namespace veltrox {

namespace {
constexpr std::size_t InitialSlots = 4;
}

MicrophoneTable::MicrophoneTable() : slots_(InitialSlots) {}

MicrophoneTable::~MicrophoneTable() {
  clear();
}

bool MicrophoneTable::addReceiver(const Ray& ray, const TimeClasses& classes) {
  if (count_ >= MaxReceivers) return false;
  // nothrow covers the record's own allocation only; the histogram's vector can still throw
  // std::bad_alloc, which assign catches.
  std::unique_ptr<Microphone> microphone(new (std::nothrow) Microphone(ray, classes));
  if (!microphone) return false;
  // With 65534 stored, count + 1 is the "first empty slot" index.
  set(std::move(microphone), count_ + 1);
  return true;
}

bool MicrophoneTable::addReceiver(const Receiver& entity, const TimeClasses& classes) {
  return addReceiver(entity.axis(), classes);
}

std::uint32_t MicrophoneTable::set(std::unique_ptr<Microphone> microphone, std::uint32_t index) {
  if (index == FirstEmptySlot) {
    index = 0;
    while (index < slots_.size() && slots_[index]) ++index;
  }
  // The new size always exceeds index: index 4 on four slots gives 4 × 3 / 2 + 1 = 7.
  if (index >= slots_.size()) slots_.resize(std::size_t(index) * 3 / 2 + 1);
  // Counting before and after the move keeps count_ right for a replacement and for a null
  // microphone, which empties the slot.
  if (!slots_[index]) ++count_;
  slots_[index] = std::move(microphone);
  if (!slots_[index]) --count_;
  return index;
}

void MicrophoneTable::remove(std::uint32_t index) {
  if (index < slots_.size() && slots_[index]) {
    slots_[index].reset();
    --count_;
  }
}

void MicrophoneTable::assign(const RoomModel& model, const TimeClasses& classes, double soundSpeed,
                             Diagnostics& diagnostics) {
  clear();
  try {
    for (const Ray& receiver : model.receivers()) addReceiver(receiver, classes);
  } catch (const std::bad_alloc&) {
    diagnostics.fatalf("Can't allocate impulse response data");
  }
  // Walks from the last slot down to 1, leaving index 0 out.
  for (std::uint32_t i = capacity(); i-- > 1;)
    if (Microphone* m = at(i))
      m->histogram.setDirect(model.nearestSourceDistance(m->position) / soundSpeed);
}

void MicrophoneTable::resetAll() {
  for (auto& m : slots_)
    if (m) m->reset();
}

void MicrophoneTable::setLateralRule(LateralRule rule) {
  for (auto& m : slots_)
    if (m) m->setLateralRule(rule);
}

void MicrophoneTable::clear() {
  // The emptied slots stay, so capacity() keeps its grown value.
  for (std::size_t i = slots_.size(); i-- > 0;) slots_[i].reset();
  count_ = 0;
}

}  // namespace veltrox
