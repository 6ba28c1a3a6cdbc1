// What tracing one pyramid contributes to a run, kept aside so that pyramids
// traced on other threads are applied in pyramid order on the run's thread:
// the receivers' hits in the order the tracer made them (each with the text
// of its hit record, written only if the receiver accepts the hit), the ray
// of an escaped pyramid, and the figures of its path. Every float sum of the
// receivers is thus formed in the same order as when the pyramids are traced
// one after the other, whatever the number of threads.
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
class Microphone;

class PyramidRecord {
 public:
  struct Hit {
    Spectrum energy;
    double time;
    Ray ray;
    std::uint32_t receiver;  // position in the tracer's receiver list
    std::uint16_t order;
    // The hit record's text within text(); empty when none is to be written.
    std::uint32_t textBegin;
    std::uint32_t textEnd;
  };

  void clear();
  void addHit(std::uint32_t receiver, const Spectrum& e, double time, std::uint16_t order, const Ray& ray,
              const char* record, std::size_t recordLength);

  // Delivers the hits to the receivers in their order; the record of each
  // accepted hit goes to `hitFile` when given. Then logs the escaped ray.
  void apply(Microphone* const* receivers, std::FILE* hitFile, EscapedRayLog* escapes) const;

  const std::vector<Hit>& hits() const { return hits_; }

  // Filled in by whoever traces the pyramid.
  PyramidOutcome outcome;
  double pathLength = 0.0;
  double pathSquares = 0.0;
  Ray escapedRay;
  // Calls of the step hook the pyramid made: the run's thread pumps its
  // messages as often when it applies the pyramid.
  std::uint32_t pumps = 0;

 private:
  std::vector<Hit> hits_;
  std::vector<char> text_;
};

}  // namespace veltrox
