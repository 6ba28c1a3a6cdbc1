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

PyramidOutcome tracePyramid(Tracer& tracer, const PyramidCell& cell, const Spectrum& emission,
                            const PyramidLimits& limits, EscapedRayLog* escapes, StepHook hook,
                            void* hookContext) {
  PyramidOutcome out;
  tracer.start(cell, emission);
  const Pyramid& pyr = tracer.pyramid();
  const double soundSpeed = tracer.soundSpeed();
  double lastSegments[4] = {NotFound, NotFound, NotFound, NotFound};
  int ring = 0;
  std::uint32_t k = 0;
  out.carriedAtStart = static_cast<float>(pyr.share * double(pyr.energy.bands[ProbeBand]));
  int probe = 0;
  // The path length of the next probe, so that a step costs one comparison.
  double probeLength = PyramidOutcome::probeTime(0) * soundSpeed;
  for (;;) {
    const int r = tracer.propagate(static_cast<std::uint16_t>(k));
    ++out.steps;
    while (pyr.pathLength >= probeLength) {
      out.carried[probe++] = static_cast<float>(pyr.share * double(pyr.energy.bands[ProbeBand]));
      probeLength = probe < PyramidOutcome::ProbeCount
                        ? PyramidOutcome::probeTime(probe) * soundSpeed
                        : std::numeric_limits<double>::infinity();
    }
    if (r == 0) {
      out.escaped = true;
      if (escapes) escapes->add(pyr);
      break;
    }
    if (r >= 2) out.edgeHits += r - 1;
    if (limits.timeMode) {
      if (pyr.pathLength / soundSpeed > limits.time) break;
    } else if (static_cast<std::int64_t>(k) >= limits.history) {
      // The full count, not its low 16 bits: a History of 65536 or more
      // still ends instead of wrapping round for ever.
      break;
    }
    lastSegments[ring] = pyr.lastSegment;
    ++k;
    ring = (ring + 1) % 4;
    if (lastSegments[0] + lastSegments[1] + lastSegments[2] + lastSegments[3] <= 0.001) {
      out.trapped = true;
      break;
    }
    if (k % 16 == 0) {
      if (limits.stop && limits.stop->load(std::memory_order_relaxed)) break;
      if (hook) hook(hookContext);
    }
  }
  out.reflections = k;
  return out;
}

}  // namespace veltrox
