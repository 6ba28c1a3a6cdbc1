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
  if (outcome.escaped && escapes) escapes->add(escapedRay);
}

}  // namespace veltrox
