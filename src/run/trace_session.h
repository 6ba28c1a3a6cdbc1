// What one run traces its sources with, built once from the run's settings
// after its receivers are placed: the traced surfaces and their hierarchy,
// the receivers as the tracers see them, the run's own tracer and the worker
// pool, the hit file, the escaped-ray log and the seed of the randomised
// pyramids. traceOneSource follows every pyramid of one source; the trace
// driver calls it for each source and writes the results between, and tests
// and benchmarks call it just so.
//   TraceSession session({settings, model, materials, speaker, receivers, diagnostics});
//   for (s ...) { const SourceTraceStats stats = session.traceOneSource(s, progress); ... }
//   session.finish();
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/hit_file.h"
#include "tracer/escaped_ray_log.h"
#include "tracer/late_decay_sample.h"
#include "tracer/source_trace.h"
#include "tracer/surface_bvh.h"
#include "tracer/trace_context.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox {

class Diagnostics;
class MaterialTable;
class Microphone;
class MicrophoneTable;
class PyramidPool;
class RoomModel;
class SoundSource;
class SpeakerData;
class TraceSettings;

// The parts a session works on; all outlive it.
struct TraceParts {
  const TraceSettings& settings;
  const RoomModel& model;
  const MaterialTable& materials;
  SpeakerData& speaker;
  // The receivers placed for the run (and kept by a receiver group).
  MicrophoneTable& receivers;
  Diagnostics& diagnostics;
};

// What the run shows while a source is traced; the default shows nothing.
class SourceProgress {
 public:
  virtual ~SourceProgress() = default;
  virtual void status(const std::string& /*text*/) {}
  // The source's speaker file, its number (from 1), the count, its pyramids.
  virtual void startSource(const std::string& /*name*/, int /*number*/, int /*count*/,
                           std::int32_t /*pyramids*/) {}
  // After pyramid i (from 1); true stops the source, as a cancel does.
  virtual bool pyramidDone(std::int32_t /*i*/, std::int32_t /*escapes*/, std::int32_t /*edges*/) {
    return false;
  }
  // Every 16 steps of a pyramid: the message pump.
  virtual void pump() {}
};

// How the pyramids of the sources fared since the sums were last reset (at
// source 0, and at every source when each has its own file).
struct PathSums {
  double length = 0;
  double squares = 0;
  double reflections = 0;
  double pyramids = 0;
};

// The figures of one source, as the results file reports them.
struct SourceTraceStats {
  std::int32_t pyramids = 0;
  std::int32_t escapes = 0;
  // Edge and corner hits plus trapped pyramids ("Edges hit").
  std::int32_t edges = 0;
  std::int32_t trapped = 0;
  std::uint64_t steps = 0;
  double sumLength = 0.0;
  double sumSquares = 0.0;
  double sumReflections = 0.0;
  // How many pyramids the late decay rests on.
  LateDecaySample late;
  // Stopped by the progress (a cancel) or by a quit.
  bool cancelled = false;
  // The source's slot was empty: nothing was traced.
  bool missing = false;
};

// How long the pyramids of a run are followed: for Time seconds when
// History is negative, else for History reflections.
PyramidLimits pyramidLimitsOf(const TraceSettings& settings);

class TraceSession {
 public:
  // With `threads` above 1 the pyramids are traced by a pool of that many
  // threads, the calling one among them. `stop`, when given, ends the
  // pyramid being traced at its next check.
  explicit TraceSession(const TraceParts& parts, unsigned threads = 1,
                        const std::atomic<bool>* stop = nullptr);
  ~TraceSession();
  TraceSession(const TraceSession&) = delete;
  TraceSession& operator=(const TraceSession&) = delete;

  // Traces every pyramid of source `source`: makes its speaker data current,
  // resets the receivers and the path sums at source 0 and whenever each
  // source has its own file, sets the receivers' direct-sound times, opens
  // the hit file when HitLevel asks for one, and sends 8 × 2^Level pyramids
  // (one replayed ray for a negative Level), writing the balloon file for
  // source 0 when asked.
  SourceTraceStats traceOneSource(std::uint32_t source, SourceProgress& progress);
  SourceTraceStats traceOneSource(std::uint32_t source);

  // Closes the escaped-ray log.
  void finish();

  const PathSums& pathSums() const { return sums_; }
  const TraceSurfaces& surfaces() const { return surfaces_; }
  Tracer& tracer() { return *tracer_; }
  const Tracer& tracer() const { return *tracer_; }
  // The tracers' receivers by position, and their results.
  const std::vector<TraceReceiver>& receivers() const { return receivers_; }
  Microphone& microphone(std::size_t position) const { return *microphones_[position]; }

 private:
  void resetReceivers(std::uint32_t source, const Vector3& at);
  void traceHere(std::uint32_t source, PyramidGenerator& generator, const SoundSource& sound,
                 SourceTraceStats& stats, SourceProgress& progress);
  void traceInPool(std::uint32_t source, PyramidGenerator& generator, const SoundSource& sound,
                   bool balloon, SourceTraceStats& stats, SourceProgress& progress);
  // What a traced pyramid adds to the figures; true when the source stops.
  bool account(std::int32_t i, const PyramidOutcome& out, double length, double squares,
               SourceTraceStats& stats, SourceProgress& progress);
  EscapedRayLog* escapes() { return escapedLog_.isOpen() ? &escapedLog_ : nullptr; }

  TraceParts parts_;
  std::int32_t pyramids_;
  PyramidLimits limits_;
  EscapedRayLog escapedLog_;
  TraceSurfaces surfaces_;
  std::optional<SurfaceBvh> hierarchy_;
  std::vector<TraceReceiver> receivers_;
  std::vector<Microphone*> microphones_;
  std::vector<HitSink*> sinks_;
  HitFile hitFile_;
  std::unique_ptr<Tracer> tracer_;
  std::unique_ptr<PyramidPool> pool_;
  std::optional<std::uint32_t> randomSeed_;
  PathSums sums_;
};

}  // namespace veltrox
