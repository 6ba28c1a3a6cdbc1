// Following one pyramid to its end: the reflection loop with its stopping
// rules. The run's traceOneSource calls it for every pyramid of a source.
#pragma once

#include <atomic>
#include <cstdint>

#include "acoustics/band_spectrum.h"
#include "tracer/pyramid_generator.h"

namespace veltrox {

class EscapedRayLog;
class Tracer;

// How long a pyramid is followed.
struct PyramidLimits {
  // In time mode a pyramid ends after the step whose path exceeds `time`
  // seconds; otherwise after the step of order `history`.
  bool timeMode = true;
  std::int32_t history = -1;
  double time = 1.0;
  // When given and set, the pyramid ends at its next check (every 16
  // steps): a signal is honoured within a pyramid of any length.
  const std::atomic<bool>* stop = nullptr;
};

struct PyramidOutcome {
  // Counted reflection steps (their low 16 bits are the last order traced).
  std::uint32_t reflections = 0;
  // Calls of propagate.
  std::uint32_t steps = 0;
  // Extra faces of edge and corner reflections.
  std::int32_t edgeHits = 0;
  bool escaped = false;
  // Times the pyramid, or a part of it, was halved (Tracer::splitDue).
  std::int32_t halvings = 0;
  // Ended because its last four segments added up to 1 mm or less.
  bool trapped = false;
  // The power the pyramid carries at 1 kHz when it starts, and when its path
  // passes each probe time (0 once it has ended): how many pyramids the late
  // decay rests on (LateDecaySample). Only the physical rules share the
  // power out; under the literal ones all are 0.
  static constexpr int ProbeCount = 16;
  static double probeTime(int j);
  float carriedAtStart = 0.0f;
  float carried[ProbeCount] = {};
  // The sums of the squares of what each part carries there, when the
  // pyramid was halved on its way (the square of `carried` otherwise).
  double carriedSquares[ProbeCount] = {};
};

// Called every 16 counted steps, for the run's message pump.
using StepHook = void (*)(void* context);

// Starts the pyramid from the cell and follows it until it escapes (logged
// to `escapes` when given), reaches its limit or is trapped.
PyramidOutcome tracePyramid(Tracer& tracer, const PyramidCell& cell, const Spectrum& emission,
                            const PyramidLimits& limits, EscapedRayLog* escapes = nullptr,
                            StepHook hook = nullptr, void* hookContext = nullptr);

}  // namespace veltrox
