#include "tracer/source_trace.h"

#include <cmath>
#include <limits>

#include "tracer/escaped_ray_log.h"
#include "tracer/tracer.h"

namespace veltrox {

namespace {
// 1 kHz, the band the parameters of rooms are quoted at.
constexpr int ProbeBand = 5;
}  // namespace

double PyramidOutcome::probeTime(int j) {
  // 50 ms, then every half octave of time up to 9 s.
  return 0.05 * std::pow(2.0, 0.5 * j);
}

namespace {

// The pyramid's hits collected while it is traced, and delivered by the
// time it ends, however it ends.
class CollectedHits {
 public:
  explicit CollectedHits(Tracer& tracer) : tracer_(tracer) { tracer_.collectHits(true); }
  ~CollectedHits() { tracer_.collectHits(false); }
  CollectedHits(const CollectedHits&) = delete;
  CollectedHits& operator=(const CollectedHits&) = delete;

 private:
  Tracer& tracer_;
};

// Where a pyramid's loop stands: what a halved pyramid's second half takes
// up again once the first has ended.
struct LoopState {
  std::uint32_t k = 0;
  double lastSegments[4] = {NotFound, NotFound, NotFound, NotFound};
  int ring = 0;
  int probe = 0;
  double probeLength = 0.0;
  int splits = 0;
};

struct PendingHalf {
  Tracer::Carrier carrier;
  LoopState loop;
};

// What one pyramid, or a part of it, carries when its path passes the
// probe times: the sums and the sums of squares over its parts.
void recordProbes(const Pyramid& pyr, double soundSpeed, LoopState& loop, double* carried,
                  PyramidOutcome& out) {
  while (pyr.pathLength >= loop.probeLength) {
    const double w = pyr.share * double(pyr.energy.bands[ProbeBand]);
    carried[loop.probe] += w;
    out.carriedSquares[loop.probe] += w * w;
    ++loop.probe;
    loop.probeLength = loop.probe < PyramidOutcome::ProbeCount
                           ? PyramidOutcome::probeTime(loop.probe) * soundSpeed
                           : std::numeric_limits<double>::infinity();
  }
}

enum class StepEnd { Goes, Ends, Stopped };

// The stopping rules after a step that returned r.
StepEnd afterStep(int r, const Pyramid& pyr, double soundSpeed, const PyramidLimits& limits,
                  LoopState& loop, PyramidOutcome& out, EscapedRayLog* escapes, StepHook hook,
                  void* hookContext) {
  if (r == 0) {
    out.escaped = true;
    if (escapes) escapes->add(pyr);
    return StepEnd::Ends;
  }
  if (r >= 2) out.edgeHits += r - 1;
  if (limits.timeMode) {
    if (pyr.pathLength / soundSpeed > limits.time) return StepEnd::Ends;
  } else if (static_cast<std::int64_t>(loop.k) >= limits.history) {
    // The full count, not its low 16 bits: a History of 65536 or more
    // still ends instead of wrapping round for ever.
    return StepEnd::Ends;
  }
  loop.lastSegments[loop.ring] = pyr.lastSegment;
  ++loop.k;
  loop.ring = (loop.ring + 1) % 4;
  const double* last = loop.lastSegments;
  if (last[0] + last[1] + last[2] + last[3] <= 0.001) {
    out.trapped = true;
    return StepEnd::Ends;
  }
  if (loop.k % 16 == 0) {
    if (limits.stop && limits.stop->load(std::memory_order_relaxed)) return StepEnd::Stopped;
    if (hook) hook(hookContext);
  }
  return StepEnd::Goes;
}

}  // namespace

PyramidOutcome tracePyramid(Tracer& tracer, const PyramidCell& cell, const Spectrum& emission,
                            const PyramidLimits& limits, EscapedRayLog* escapes, StepHook hook,
                            void* hookContext) {
  PyramidOutcome out;
  const CollectedHits collected(tracer);
  tracer.start(cell, emission);
  const Pyramid& pyr = tracer.pyramid();
  const double soundSpeed = tracer.soundSpeed();
  const double rootShare = pyr.share;
  out.carriedAtStart = static_cast<float>(pyr.share * double(pyr.energy.bands[ProbeBand]));
  // Depth first, so at most one half waits per halving on the way from the
  // root, and the hits reach the receivers in the same order on any number
  // of threads.
  static_assert(Tracer::MaxSplits > 0);
  PendingHalf pending[Tracer::MaxSplits];
  int pendingCount = 0;
  LoopState loop;
  // The path length of the next probe, so that a step costs one comparison.
  loop.probeLength = PyramidOutcome::probeTime(0) * soundSpeed;
  double carried[PyramidOutcome::ProbeCount] = {};
  for (bool first = true;; first = false) {
    StepEnd end = StepEnd::Goes;
    while (end == StepEnd::Goes) {
      const int r = tracer.propagate(static_cast<std::uint16_t>(loop.k));
      ++out.steps;
      recordProbes(pyr, soundSpeed, loop, carried, out);
      end = afterStep(r, pyr, soundSpeed, limits, loop, out, escapes, hook, hookContext);
      if (end == StepEnd::Goes && r == 1 && loop.splits < Tracer::MaxSplits &&
          tracer.splitDue(rootShare)) {
        ++loop.splits;
        ++out.halvings;
        PendingHalf& half = pending[pendingCount++];
        tracer.halve(half.carrier);
        half.loop = loop;
      }
    }
    if (first) out.reflections = loop.k;
    if (end == StepEnd::Stopped || pendingCount == 0) break;
    const PendingHalf& half = pending[--pendingCount];
    tracer.resume(half.carrier);
    loop = half.loop;
  }
  for (int j = 0; j < PyramidOutcome::ProbeCount; ++j)
    out.carried[j] = static_cast<float>(carried[j]);
  return out;
}

}  // namespace veltrox
