// The run itself: every source of the model in turn, its pyramids one after
// the other, each followed from reflection to reflection until it escapes,
// reaches its reflection or time limit, or is trapped in a corner; the run
// statistics; and the results files.
#pragma once

#include <cstdint>

#include "run/trace_session.h"

namespace veltrox {

class TraceRun;
class TraceSettings;

// The environment variable by which the command's --threads option reaches
// the library; a non-negative whole number in it takes the place of the
// Threads key.
inline constexpr const char* ThreadsVariable = "VELTROX_THREADS";
inline constexpr unsigned MaxTraceThreads = 256;

// The threads that trace the pyramids: Threads (or the variable), 0 for every
// core. With 1 the pyramids are traced one after the other on the run's own
// thread; with more, by that many threads, the run's own among them, their
// contributions taken in pyramid order so that the files do not depend on
// the number.
unsigned traceThreadCount(const TraceSettings& settings);

// Traces the loaded run. Returns 1, or 0 when a results file could not be
// written (the error has been shown; the other sources were still traced).
int runTrace(TraceRun& run);

// Mean free path and its deviation over the counted reflections; 1e9 and 0
// when none was counted.
struct FreePath {
  double mean = 0;
  double deviation = 0;
};
FreePath freePath(const PathSums& sums);
// Reflections per pyramid over the pyramids of the sums; 0 without any.
double meanHistory(const PathSums& sums);

}  // namespace veltrox
