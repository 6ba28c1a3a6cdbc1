#include "results/microphone_table.h"

#include <new>

#include "model/receiver.h"

namespace veltrox {

namespace {
constexpr std::size_t InitialSlots = 4;
}

MicrophoneTable::MicrophoneTable() : slots_(InitialSlots) {}

MicrophoneTable::~MicrophoneTable() {
  clear();
}

bool MicrophoneTable::addReceiver(const Ray& ray) {
  if (count_ >= MaxReceivers) return false;
  std::unique_ptr<Microphone> microphone(new (std::nothrow) Microphone(ray));
  if (!microphone) return false;
  // With 65534 stored, count + 1 is the "first empty slot" index.
  set(std::move(microphone), count_ + 1);
  return true;
}

bool MicrophoneTable::addReceiver(const Receiver& entity) {
  return addReceiver(entity.axis());
}

std::uint32_t MicrophoneTable::set(std::unique_ptr<Microphone> microphone, std::uint32_t index) {
  if (index == FirstEmptySlot) {
    index = 0;
    while (index < slots_.size() && slots_[index]) ++index;
  }
  if (index >= slots_.size()) slots_.resize(std::size_t(index) * 3 / 2 + 1);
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

void MicrophoneTable::resetAll() {
  for (auto& m : slots_)
    if (m) m->reset();
}

void MicrophoneTable::setLateralRule(LateralRule rule) {
  for (auto& m : slots_)
    if (m) m->setLateralRule(rule);
}

void MicrophoneTable::clear() {
  for (std::size_t i = slots_.size(); i-- > 0;) slots_[i].reset();
  count_ = 0;
}

}  // namespace veltrox
