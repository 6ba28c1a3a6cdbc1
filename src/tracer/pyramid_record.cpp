#include "tracer/pyramid_record.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define VELTROX_STREAMED_HITS 1
#else
#define VELTROX_STREAMED_HITS 0
#endif

#include <algorithm>

#include "tracer/escaped_ray_log.h"
#include "tracer/hit_sink.h"

namespace veltrox {

namespace {

// A lane's hits are read by the thread delivering the lane, on another
// core, and the buffer is written again for a later pyramid: written
// through the cache, every line of it would be fetched back from that core
// before the tracer could store into it, and the tracer would wait for
// those fetches at every hit. Written past the cache, whole lines at a time,
// nothing is fetched.
// Only the 64-bit builds do so: the 32-bit Windows ABI aligns neither the
// stack nor the heap to the 16 bytes that the streaming stores need.
inline void streamHit(PyramidRecord::Hit* to, const PyramidRecord::Hit& hit) {
#if VELTROX_STREAMED_HITS
  static_assert(sizeof(PyramidRecord::Hit) % 16 == 0, "a hit is written 16 bytes at a time");
  const auto* from = reinterpret_cast<const __m128i*>(&hit);
  auto* into = reinterpret_cast<__m128i*>(to);
  for (std::size_t k = 0; k < sizeof(PyramidRecord::Hit) / 16; ++k)
    _mm_stream_si128(into + k, _mm_loadu_si128(from + k));
#else
  *to = hit;
#endif
}

}  // namespace

void PyramidRecord::clear(const std::uint32_t* laneOf, std::uint32_t lanes) {
  hits_.clear();
  textEnd_.clear();
  text_.clear();
  laneOf_ = lanes > 0 ? laneOf : nullptr;
  lanes_ = laneOf_ ? lanes : 0;
  if (laneHits_.size() < lanes_) laneHits_.resize(lanes_);
  for (std::uint32_t k = 0; k < lanes_; ++k) laneHits_[k].count = 0;
  outcome = PyramidOutcome{};
  pathLength = 0.0;
  pathSquares = 0.0;
  escapedRay = Ray();
  pumps = 0;
  copiedHits_ = 0;
}

void PyramidRecord::addHit(std::uint32_t receiver, const Spectrum& e, double time,
                           std::uint16_t order, const Vector3& travel, const char* record,
                           std::size_t recordLength) {
  const Hit hit{e, time, travel, receiver, order};
  if (laneOf_) {
    LaneHits& lane = laneHits_[laneOf_[receiver]];
    if (lane.count == lane.buffer.size())
      lane.buffer.resize(std::max<std::size_t>(64, 2 * lane.buffer.size()));
    streamHit(&lane.buffer[lane.count++], hit);
    return;
  }
  hits_.push_back(hit);
  text_.insert(text_.end(), record, record + recordLength);
  textEnd_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void PyramidRecord::closeLanes() const {
#if VELTROX_STREAMED_HITS
  if (lanes_ > 0) _mm_sfence();
#endif
}

void PyramidRecord::apply(HitSink* const* receivers, std::FILE* hitFile,
                          EscapedRayLog* escapes) const {
  std::uint32_t textBegin = 0;
  for (std::size_t k = 0; k < hits_.size(); ++k) {
    const Hit& h = hits_[k];
    const bool accepted = receivers[h.receiver]->hit(h.energy, h.time, h.order, h.travel);
    const std::uint32_t textEnd = textEnd_[k];
    if (accepted && hitFile && textEnd > textBegin)
      std::fwrite(text_.data() + textBegin, 1, textEnd - textBegin, hitFile);
    textBegin = textEnd;
  }
  logEscape(escapes);
}

void PyramidRecord::logEscape(EscapedRayLog* escapes) const {
  if (outcome.escaped && escapes) escapes->add(escapedRay);
}

void PyramidRecord::applyLane(HitSink* const* receivers, std::uint32_t lane) const {
  if (lane >= lanes_) return;
  const LaneHits& hits = laneHits_[lane];
  for (std::size_t k = 0; k < hits.count; ++k) {
    const Hit& h = hits.buffer[k];
    receivers[h.receiver]->hit(h.energy, h.time, h.order, h.travel);
  }
}

void PyramidRecord::copyFigures(const PyramidRecord& traced) {
  outcome = traced.outcome;
  pathLength = traced.pathLength;
  pathSquares = traced.pathSquares;
  escapedRay = traced.escapedRay;
  pumps = traced.pumps;
  copiedHits_ = traced.hitCount();
}

std::size_t PyramidRecord::hitCount() const {
  std::size_t n = copiedHits_ + hits_.size();
  for (std::uint32_t k = 0; k < lanes_; ++k) n += laneHits_[k].count;
  return n;
}

}  // namespace veltrox
