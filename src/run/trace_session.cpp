#include "run/trace_session.h"

#include "acoustics/sound_source.h"
#include "acoustics/speaker_data.h"
#include "model/room_model.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "settings/trace_settings.h"
#include "tracer/balloon_file.h"
#include "tracer/classic_random.h"
#include "tracer/pyramid_generator.h"
#include "tracer/pyramid_pool.h"

namespace veltrox {

namespace {

// No worker is left tracing once the source is left, also through a
// failure: they read the hit file and draw from the source's supply.
struct PoolSettler {
  PyramidPool* pool;
  ~PoolSettler() { pool->settle(); }
};

// Ends the balloon file the session began.
struct BalloonGuard {
  bool active;
  ~BalloonGuard() {
    if (active) balloonEnd();
  }
};

// A hit file still open when a failure leaves the source is closed (after
// the pool has settled).
struct HitFileCloser {
  HitFile& file;
  ~HitFileCloser() { file.close(); }
};

void pumpProgress(void* progress) {
  static_cast<SourceProgress*>(progress)->pump();
}

std::vector<TraceReceiver> traceReceivers(const MicrophoneTable& table) {
  std::vector<TraceReceiver> receivers;
  for (std::uint32_t i = 1; i < table.capacity() && i <= 0xffff; ++i)
    if (Microphone* m = table.at(i))
      receivers.push_back({static_cast<std::uint16_t>(i), m->position, m});
  return receivers;
}

}  // namespace

PyramidLimits pyramidLimitsOf(const TraceSettings& settings) {
  PyramidLimits limits;
  limits.timeMode = settings.History < 0;
  limits.history = settings.History;
  limits.time = settings.Time;
  return limits;
}

TraceSession::TraceSession(const TraceParts& parts, unsigned threads, const std::atomic<bool>* stop)
    : parts_(parts),
      pyramids_(PyramidGenerator::pyramidCount(parts.settings.Level)),
      limits_(pyramidLimitsOf(parts.settings)),
      surfaces_(parts.model, parts.materials),
      receivers_(traceReceivers(parts.receivers)) {
  const TraceSettings& settings = parts.settings;
  limits_.stop = stop;
  if (settings.Level >= 0 && settings.ErrorLog) escapedLog_.open();
  parts.receivers.setLateralRule(settings.EnergyRules == EnergyRule::Physical
                                     ? LateralRule::Iso3382
                                     : LateralRule::Horizontal);
  for (const TraceReceiver& r : receivers_) {
    microphones_.push_back(parts.receivers.at(r.index));
    sinks_.push_back(r.sink);
  }
  // One hierarchy for the run, read by this thread's tracer and every
  // worker's: built once, not once per thread.
  if (!Tracer::literalScanFromEnvironment() && surfaces_.slots.size() >= SurfaceBvh::MinSlots)
    hierarchy_.emplace(surfaces_);
  const TraceContext context{settings, surfaces_, receivers_, &hitFile_.output(),
                             hierarchy_ ? &*hierarchy_ : nullptr};
  tracer_ = std::make_unique<Tracer>(context);
  // Every pyramid of a randomised run draws from a generator of its own,
  // seeded from the run's seed, its source and its number. The run's seed is
  // the first draw of a fresh generator, not of this thread's: every run
  // repeats, and a source traced alone, or after other runs in the same
  // process, draws what it draws in the whole run. Scattering under the
  // physical rules draws the scattered pyramids too.
  const bool scatters = settings.EnergyRules == EnergyRule::Physical && settings.Diffusion;
  if (settings.RandomizeAfter >= 0 || scatters)
    randomSeed_ = static_cast<std::uint32_t>(ClassicRandom().next());
  if (threads > 1) pool_ = std::make_unique<PyramidPool>(context, limits_, threads);
}

TraceSession::~TraceSession() = default;

void TraceSession::finish() {
  escapedLog_.close();
}

SourceTraceStats TraceSession::traceOneSource(std::uint32_t source) {
  SourceProgress quiet;
  return traceOneSource(source, quiet);
}

SourceTraceStats TraceSession::traceOneSource(std::uint32_t source, SourceProgress& progress) {
  const TraceSettings& settings = parts_.settings;
  SourceTraceStats stats;
  progress.status("Loading data for speaker ...");
  const Source* entity = parts_.model.source(source);
  if (!entity) {
    stats.missing = true;
    return stats;
  }
  const SoundSource sound(*entity);
  parts_.speaker.ensure(sound);
  // With the pool the balloon file is written here, in pyramid order.
  const bool balloon = source == 0 && settings.Balloon && pool_;
  if (balloon) balloonBegin();
  const BalloonGuard balloonGuard{balloon};
  PyramidGenerator generator(sound.position(), settings.Level,
                             source == 0 && settings.Balloon && !pool_, parts_.diagnostics);
  progress.status("Initializing receivers ...");
  resetReceivers(source, sound.position());
  if (settings.HitLevel >= 0) hitFile_.open(settings, static_cast<std::uint16_t>(source));
  const HitFileCloser closer{hitFile_};
  progress.startSource(sound.name(), static_cast<int>(source + 1),
                       static_cast<int>(parts_.model.sourceCount()), pyramids_);
  if (pool_)
    traceInPool(source, generator, sound, balloon, stats, progress);
  else
    traceHere(source, generator, sound, stats, progress);
  return stats;
}

void TraceSession::resetReceivers(std::uint32_t source, const Vector3& at) {
  if (source == 0 || parts_.settings.SaveAll) {
    sums_ = PathSums{};
    parts_.receivers.resetAll();
  }
  for (std::size_t r = 0; r < receivers_.size(); ++r)
    microphones_[r]->histogram.setDirect(distance(receivers_[r].position, at) /
                                         parts_.settings.SoundSpeed);
}

bool TraceSession::account(std::int32_t i, const PyramidOutcome& out, double length, double squares,
                           SourceTraceStats& stats, SourceProgress& progress) {
  ++stats.pyramids;
  stats.steps += out.steps;
  stats.late.add(out);
  if (out.escaped) ++stats.escapes;
  stats.edges += out.edgeHits;
  if (out.trapped) {
    ++stats.edges;
    ++stats.trapped;
  }
  stats.sumLength += length;
  stats.sumSquares += squares;
  stats.sumReflections += out.reflections % 65536;
  sums_.length += length;
  sums_.squares += squares;
  sums_.reflections += out.reflections % 65536;
  sums_.pyramids += 1;
  stats.cancelled = progress.pyramidDone(i, stats.escapes, stats.edges);
  return stats.cancelled;
}

void TraceSession::traceHere(std::uint32_t source, PyramidGenerator& generator,
                             const SoundSource& sound, SourceTraceStats& stats,
                             SourceProgress& progress) {
  Tracer& tracer = *tracer_;
  for (std::int32_t i = 1; i <= pyramids_; ++i) {
    const PyramidCell* cell = generator.next();
    if (!cell) break;
    if (randomSeed_)
      tracer.seedRandom(pyramidRandomState(*randomSeed_, source, static_cast<std::uint32_t>(i)));
    const PyramidOutcome out =
        tracePyramid(tracer, *cell, parts_.speaker.emission(sound, cell->shape.axis), limits_,
                     escapes(), pumpProgress, &progress);
    if (account(i, out, tracer.pyramid().pathLength, tracer.pyramid().pathSquares, stats, progress))
      break;
  }
}

void TraceSession::traceInPool(std::uint32_t source, PyramidGenerator& generator,
                               const SoundSource& sound, bool balloon, SourceTraceStats& stats,
                               SourceProgress& progress) {
  PyramidPool& pool = *pool_;
  // Settled before the supply below and what it refers to are gone, also
  // after a cancel or a failure.
  const PoolSettler settler{&pool};
  // The workers draw the cells in order and trace ahead; the balloon file
  // takes each cell as its pyramid is taken here, so that a cancelled run
  // leaves the same file as one traced on this thread. Without hit records
  // the workers also deliver the receivers' hits.
  pool.begin(
      1, pyramids_,
      [&](std::int64_t index, PyramidStart& start) {
        const PyramidCell* cell = generator.next();
        if (!cell) return false;
        start.cell = *cell;
        start.emission = parts_.speaker.emission(sound, cell->shape.axis);
        start.seed.reset();
        if (randomSeed_)
          start.seed = pyramidRandomState(*randomSeed_, source, static_cast<std::uint32_t>(index));
        return true;
      },
      hitFile_.isOpen() ? nullptr : sinks_.data());
  for (std::int32_t i = 1; i <= pyramids_; ++i) {
    const PyramidRecord* record = pool.wait(i);
    if (!record) break;
    if (balloon) balloonAdd(pool.cell(i));
    if (pool.inLanes())
      record->logEscape(escapes());
    else
      record->apply(sinks_.data(), hitFile_.file(), escapes());
    for (std::uint32_t p = 0; p < record->pumps; ++p) progress.pump();
    const bool stop =
        account(i, record->outcome, record->pathLength, record->pathSquares, stats, progress);
    pool.release(i);
    if (stop) break;
  }
  // After a cancel the pyramids being traced end (the settler waits for
  // them) and what the traced ones contributed is dropped. The lanes may
  // have delivered hits past the cancel, but nothing of a cancelled source
  // is written.
}

}  // namespace veltrox
