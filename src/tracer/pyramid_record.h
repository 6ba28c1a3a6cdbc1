// What tracing one pyramid contributes to a run, kept aside so that pyramids
// traced on other threads are applied in pyramid order: the receivers' hits
// in the order the tracer made them (each with the text of its hit record,
// written only if the receiver accepts the hit), the ray of an escaped
// pyramid, and the figures of its path. Every float sum of the receivers is
// thus formed in the same order as when the pyramids are traced one after
// the other, whatever the number of threads.
//
// Without hit records the hits can instead be kept lane by lane: the
// receivers are shared out among a few lanes, each delivered by a thread of
// its own, and every lane keeps its hits in their order. The order of the
// sums of every receiver is still the pyramids' order.
//
// The buffers are cleared, not freed, between pyramids: once they have grown
// to the largest pyramid of the run, recording allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "acoustics/band_spectrum.h"
#include "foundation/geometry.h"
#include "tracer/source_trace.h"

namespace veltrox {

class EscapedRayLog;
class HitSink;

class PyramidRecord {
 public:
  // On 16 bytes, so that a lane's hits are written a whole hit at a time
  // past the cache (see addHit).
  struct alignas(16) Hit {
    Spectrum energy;
    double time;
    // The direction of travel, for the receiver's lateral sums.
    Vector3 travel;
    std::uint32_t receiver;  // position in the tracer's receiver list
    std::uint16_t order;
  };

  // Empties the record. With a lane map (`laneOf[receiver]`, each below
  // `lanes`) the hits that follow are kept lane by lane, without records.
  void clear(const std::uint32_t* laneOf = nullptr, std::uint32_t lanes = 0);
  void addHit(std::uint32_t receiver, const Spectrum& e, double time, std::uint16_t order,
              const Vector3& travel, const char* record, std::size_t recordLength);

  // Makes the hits kept lane by lane visible to the threads that deliver
  // them; called by the thread that traced the pyramid before it hands the
  // record on (their writes bypass the cache and are not ordered by a
  // release alone).
  void closeLanes() const;

  // Delivers the hits to the receivers in their order; the record of each
  // accepted hit goes to `hitFile` when given. Then logs the escaped ray.
  void apply(HitSink* const* receivers, std::FILE* hitFile, EscapedRayLog* escapes) const;
  // Only the escaped ray, when the lanes deliver the hits.
  void logEscape(EscapedRayLog* escapes) const;
  // Delivers the hits of one lane, in their order.
  void applyLane(HitSink* const* receivers, std::uint32_t lane) const;

  // Takes the figures below and the hit count of `traced`, none of its hits:
  // what the run's thread needs of a pyramid whose hits the lanes deliver.
  void copyFigures(const PyramidRecord& traced);

  // The hits kept in order (none when they are kept lane by lane).
  const std::vector<Hit>& hits() const { return hits_; }
  std::size_t hitCount() const;

  // Filled in by whoever traces the pyramid.
  PyramidOutcome outcome;
  double pathLength = 0.0;
  double pathSquares = 0.0;
  Ray escapedRay;
  // Calls of the step hook the pyramid made: the run's thread pumps its
  // messages as often when it applies the pyramid.
  std::uint32_t pumps = 0;

 private:
  // The text of hit k's record: text_[textEnd_[k - 1]] up to before
  // text_[textEnd_[k]].
  std::vector<Hit> hits_;
  std::vector<std::uint32_t> textEnd_;
  std::vector<char> text_;
  const std::uint32_t* laneOf_ = nullptr;
  std::uint32_t lanes_ = 0;
  // The hits of the record whose figures were copied here.
  std::size_t copiedHits_ = 0;
  // A lane's hits, on a cache line of its own: the records of pyramids being
  // traced side by side grow their lanes at every hit, and lane lists packed
  // together in memory would make every core wait for the others' writes.
  // The first `count` of the buffer are the pyramid's; the buffer only
  // grows.
  struct alignas(64) LaneHits {
    std::vector<Hit> buffer;
    std::size_t count = 0;
  };
  // Only the first lanes_ are in use; the others keep their buffers.
  std::vector<LaneHits> laneHits_;
};

}  // namespace veltrox
