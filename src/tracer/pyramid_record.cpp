#include "tracer/pyramid_record.h"

#include "results/microphone.h"
#include "tracer/escaped_ray_log.h"

namespace veltrox {

void PyramidRecord::clear() {
  hits_.clear();
  text_.clear();
  outcome = PyramidOutcome{};
  pathLength = 0.0;
  pathSquares = 0.0;
  escapedRay = Ray();
  pumps = 0;
}

void PyramidRecord::addHit(std::uint32_t receiver, const Spectrum& e, double time, std::uint16_t order,
                           const Ray& ray, const char* record, std::size_t recordLength) {
  const auto begin = static_cast<std::uint32_t>(text_.size());
  text_.insert(text_.end(), record, record + recordLength);
  hits_.push_back({e, time, ray, receiver, order, begin, static_cast<std::uint32_t>(text_.size())});
}

void PyramidRecord::apply(Microphone* const* receivers, std::FILE* hitFile, EscapedRayLog* escapes) const {
  for (const Hit& h : hits_) {
    const bool accepted = receivers[h.receiver]->hit(h.energy, h.time, h.order, h.ray);
    if (accepted && hitFile && h.textEnd > h.textBegin)
      std::fwrite(text_.data() + h.textBegin, 1, h.textEnd - h.textBegin, hitFile);
  }
  logEscape(escapes);
}

void PyramidRecord::logEscape(EscapedRayLog* escapes) const {
  if (outcome.escaped && escapes) escapes->add(escapedRay);
}

void PyramidRecord::groupByReceiver(std::uint32_t receivers) {
  // A counting sort: stable, and with the buffers kept between pyramids
  // it allocates nothing once they have grown.
  receiverStart_.assign(std::size_t(receivers) + 1, 0);
  for (const Hit& h : hits_) ++receiverStart_[h.receiver + 1];
  for (std::uint32_t r = 0; r < receivers; ++r) receiverStart_[r + 1] += receiverStart_[r];
  fill_.assign(receiverStart_.begin(), receiverStart_.end());
  byReceiver_.resize(hits_.size());
  for (std::uint32_t k = 0; k < hits_.size(); ++k) byReceiver_[fill_[hits_[k].receiver]++] = k;
}

void PyramidRecord::applyReceivers(Microphone* const* receivers, std::uint32_t first, std::uint32_t last) const {
  for (std::uint32_t k = receiverStart_[first]; k < receiverStart_[last]; ++k) {
    const Hit& h = hits_[byReceiver_[k]];
    receivers[h.receiver]->hit(h.energy, h.time, h.order, h.ray);
  }
}

}  // namespace veltrox
