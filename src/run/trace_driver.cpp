#include "run/trace_driver.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acoustics/speaker_data.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "results/results_writer.h"
#include "run/library.h"
#include "run/messages.h"
#include "run/trace_run.h"
#include "run/trace_selection.h"
#include "run/trace_settings.h"
#include "tracer/balloon_file.h"
#include "tracer/classic_random.h"
#include "tracer/escaped_ray_log.h"
#include "tracer/late_decay_sample.h"
#include "tracer/level_advice.h"
#include "tracer/pyramid_generator.h"
#include "tracer/pyramid_pool.h"
#include "tracer/source_trace.h"
#include "tracer/surface_bvh.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox {

namespace {

// A hit file still open when a failure leaves the source is closed.
struct HitFileGuard {
  explicit HitFileGuard(TraceSettings& s) : settings(s) {}
  HitFileGuard(const HitFileGuard&) = delete;
  HitFileGuard& operator=(const HitFileGuard&) = delete;
  ~HitFileGuard() { settings.closeHitFile(); }
  TraceSettings& settings;
};

struct PoolSettler {
  PyramidPool* pool;
  ~PoolSettler() {
    if (pool) pool->settle();
  }
};

// Ends the balloon file the driver began.
struct BalloonGuard {
  bool active;
  ~BalloonGuard() {
    if (active) balloonEnd();
  }
};

// Under the physical rules, a Level whose pyramids grow too wide for the
// room within the early 80 ms (with late rain) or within the traced Time
// (without it) is named in a warning, with the Level that would do.
void warnOfLowLevel(const TraceSettings& settings, const TraceSurfaces& surfaces) {
  if (settings.EnergyRules != EnergyRule::Physical || settings.Level < 0) return;
  const double area = Tracer::lateRainAreaFor(surfaces);
  const LevelAdvice advice =
      settings.LateRain
          ? adviseLevel(settings.Level, area, settings.SoundSpeed, EarlyWindow)
          : adviseLevel(settings.Level, 2.0 * area, settings.SoundSpeed, settings.Time);
  if (!advice.tooLow) return;
  if (settings.LateRain)
    warning(
        "Level %d: the pyramids rain diffusely after %.0f ms, within the early 80 ms; Level %d "
        "keeps the "
        "early reflections specular",
        static_cast<int>(settings.Level), advice.wideAfter * 1000.0,
        static_cast<int>(advice.level));
  else
    warning(
        "Level %d: without late rain the pyramids miss reflections after %.2f s of the %g s "
        "traced; "
        "Level %d covers them",
        static_cast<int>(settings.Level), advice.wideAfter, settings.Time,
        static_cast<int>(advice.level));
}

// Under the physical rules, a source whose sound 35 dB down rests on few
// pyramids is named once per run, with the Level that gives four times as
// many.
void warnOfFewLatePyramids(const TraceSettings& settings, const LateDecaySample& sample,
                           std::uint32_t source, bool& warned) {
  if (warned || settings.EnergyRules != EnergyRule::Physical) return;
  const LateDecaySample::Result r = sample.result();
  if (!r.reached || r.pyramids >= LateDecaySample::Enough) return;
  warned = true;
  warning(
      "Level %d: 35 dB down (at %.2f s) the sound of source %u rests on about %.0f pyramids at 1 "
      "kHz, "
      "so its T30 may change by some per cent with the draws; Level %d gives four times as many",
      static_cast<int>(settings.Level), r.time, static_cast<unsigned>(source + 1), r.pyramids,
      static_cast<int>(settings.Level + 2));
}

// The pump of the reflection loop; its quit is not consulted there.
void pumpBetweenSteps(void*) {
  pumpMessages();
}

}  // namespace

FreePath freePath(const PathSums& sums) {
  if (sums.reflections == 0) return {NotFound, 0.0};
  const double mean = sums.length / sums.reflections;
  // Rounding can leave the variance a hair below zero.
  const double variance = sums.squares / sums.reflections - mean * mean;
  return {mean, variance > 0 ? std::sqrt(variance) : 0.0};
}

double meanHistory(const PathSums& sums) {
  return sums.pyramids > 0 ? sums.reflections / sums.pyramids : 0.0;
}

unsigned traceThreadCount(const TraceSettings& settings) {
  std::int64_t wanted = settings.Threads;
  // The command's --threads option arrives through the environment, ahead of
  // the key.
  if (const char* text = std::getenv(ThreadsVariable); text && *text) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end && *end == '\0' && value >= 0) wanted = value;
  }
  if (wanted <= 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
  }
  return static_cast<unsigned>(wanted > MaxTraceThreads ? MaxTraceThreads : wanted);
}

int runTrace(TraceRun& run) {
  Library& lib = library();
  TraceSettings& settings = *lib.settings;
  MicrophoneTable& receivers = *lib.microphones;
  ProgressWindow& progress = run.progress;
  // The generator's count: 8 << Level, one replayed ray for a negative
  // Level, none for a Level whose count does not fit.
  const std::int32_t pyramids = PyramidGenerator::pyramidCount(settings.Level);

  // A part of the run (sources or receivers named by the command) traces
  // only them, into the very files the whole run writes for them.
  const std::uint32_t receiverCount = receivers.count();
  const CheckedSelection part = selectionForRun(settings, run.model.sourceCount(), receiverCount);
  if (!part.refusal.empty()) {
    errorBox("%s", part.refusal.c_str());
    run.runEnabled = 0;
    return 0;
  }
  const TraceSelection& selection = part.selection;
  if (selection.receivers) keepReceivers(receivers, *selection.receivers);

  EscapedRayLog escapedLog;
  if (settings.Level >= 0 && settings.ErrorLog) escapedLog.open();

  const TraceSurfaces surfaces(run.model);
  warnOfLowLevel(settings, surfaces);
  receivers.setLateralRule(settings.EnergyRules == EnergyRule::Physical ? LateralRule::Iso3382
                                                                        : LateralRule::Horizontal);
  // One hierarchy for the run, read by this thread's tracer and every
  // worker's: built once, not once per thread.
  std::optional<SurfaceBvh> hierarchy;
  if (!Tracer::literalScanFromEnvironment() && surfaces.slots.size() >= SurfaceBvh::MinSlots)
    hierarchy.emplace(surfaces);
  const SurfaceBvh* shared = hierarchy ? &*hierarchy : nullptr;
  Tracer tracer(surfaces, receivers, settings, shared);
  PyramidLimits limits;
  limits.timeMode = run.timeMode != 0;
  limits.history = settings.History;
  limits.time = settings.Time;
  limits.stop = &quitSignalled();

  ResultsRoom room;
  room.sourceCount = run.model.sourceCount();
  // "Walls" counts the room's entities, as the results file has always done.
  room.wallCount = run.model.count();
  room.obstructingCount = run.model.obstructingCount;
  room.writeSourceBlock = [&run](std::ostream& out, std::uint16_t index) {
    if (const SoundSource* source = run.model.source(index)) writeBlock(*source, out);
  };
  room.setStatus = [&progress](const std::string& text) { progress.setStatus(text); };
  if (selection.receivers) room.receiverPart = ReceiverPart{*selection.receivers, receiverCount};

  // Every pyramid of a randomised run draws from a generator of its own,
  // seeded from the run's seed, its source and its number. The run's seed is
  // the first draw of a fresh generator, not of this thread's: every run
  // repeats, and a source traced alone, or after other runs in the same
  // process, draws what it draws in the whole run.
  // Scattering under the physical rules draws the scattered pyramids too.
  std::optional<std::uint32_t> randomSeed;
  const bool scatters = settings.EnergyRules == EnergyRule::Physical && settings.Diffusion;
  if (settings.RandomizeAfter >= 0 || scatters)
    randomSeed = static_cast<std::uint32_t>(ClassicRandom().next());

  const unsigned threads = traceThreadCount(settings);
  std::optional<PyramidPool> pool;
  if (threads > 1) pool.emplace(surfaces, receivers, settings, limits, threads, shared);
  // The tracer's receivers by their position in its list.
  std::vector<Microphone*> microphones;
  for (const Tracer::Receiver& r : tracer.receivers()) microphones.push_back(r.microphone);

  int written = 1;
  bool warnedOfFewPyramids = false;
  PathSums sums;
  const std::uint32_t sourceCount = room.sourceCount;
  bool cancelled = false;
  for (std::uint32_t s = 0; s < sourceCount; ++s) {
    if (!selection.tracesSource(s)) continue;
    progress.setStatus("Loading data for speaker ...");
    const SoundSource* source = run.model.source(s);
    if (!source) break;
    // With the pool the balloon file is written here, in pyramid order.
    const bool balloon = s == 0 && settings.Balloon && pool;
    if (balloon) balloonBegin();
    const BalloonGuard balloonGuard{balloon};
    PyramidGenerator generator(source->position(), settings.Level,
                               s == 0 && settings.Balloon && !pool);
    progress.setStatus("Initializing receivers ...");
    std::int32_t escapes = 0;
    LateDecaySample late;
    std::int32_t edges = 0;
    if (s == 0 || settings.SaveAll) {
      sums = PathSums{};
      receivers.resetAll();
    }
    for (const Tracer::Receiver& r : tracer.receivers()) {
      r.microphone->histogram.setDirect(distance(r.position, source->position()) /
                                        settings.SoundSpeed);
    }
    {
      std::optional<HitFileGuard> hits;
      if (settings.HitLevel >= 0) {
        settings.openHitFile(static_cast<std::uint16_t>(s));
        hits.emplace(settings);  // built in place: a moved-from guard would close the file
      }
      // No worker is left tracing once the source is left, also through a
      // failure: they read the hit file's settings.
      const PoolSettler settler{pool ? &*pool : nullptr};
      progress.showSource(source->name(), static_cast<int>(s + 1), static_cast<int>(sourceCount));
      progress.setStatus("Tracing ...");
      progress.startSource(pyramids);
      // What every traced pyramid adds to the figures, in pyramid order;
      // true when the run must stop.
      const auto account = [&](std::int32_t i, const PyramidOutcome& out, double length,
                               double squares) {
        late.add(out);
        if (out.escaped) ++escapes;
        edges += out.edgeHits;
        if (out.trapped) ++edges;
        sums.length += length;
        sums.squares += squares;
        sums.reflections += out.reflections % 65536;
        sums.pyramids += 1;
        return progress.update(i, escapes, edges) != 0;
      };
      if (!pool) {
        for (std::int32_t i = 1; i <= pyramids && !cancelled; ++i) {
          const PyramidCell* cell = generator.next();
          if (!cell) break;
          if (randomSeed)
            tracer.seedRandom(pyramidRandomState(*randomSeed, s, static_cast<std::uint32_t>(i)));
          const PyramidOutcome out =
              tracePyramid(tracer, *cell, emission(*source, cell->shape.axis), limits,
                           escapedLog.isOpen() ? &escapedLog : nullptr, pumpBetweenSteps, nullptr);
          cancelled = account(i, out, tracer.pyramid().pathLength, tracer.pyramid().pathSquares);
        }
      } else {
        // The workers draw the cells in order and trace ahead; the balloon
        // file takes each cell as its pyramid is taken here, so that a
        // cancelled run leaves the same file as one traced on this thread.
        // Without hit records the workers also deliver the receivers' hits.
        pool->begin(
            1, pyramids,
            [&](std::int64_t index, PyramidStart& start) {
              const PyramidCell* cell = generator.next();
              if (!cell) return false;
              start.cell = *cell;
              start.emission = emission(*source, cell->shape.axis);
              start.seed.reset();
              if (randomSeed)
                start.seed = pyramidRandomState(*randomSeed, s, static_cast<std::uint32_t>(index));
              return true;
            },
            settings.hitFile ? nullptr : microphones.data());
        EscapedRayLog* const escapes = escapedLog.isOpen() ? &escapedLog : nullptr;
        for (std::int32_t i = 1; i <= pyramids && !cancelled; ++i) {
          const PyramidRecord* record = pool->wait(i);
          if (!record) break;
          if (balloon) balloonAdd(pool->cell(i));
          if (pool->inLanes())
            record->logEscape(escapes);
          else
            record->apply(microphones.data(), settings.hitFile, escapes);
          for (std::uint32_t p = 0; p < record->pumps; ++p) pumpMessages();
          cancelled = account(i, record->outcome, record->pathLength, record->pathSquares);
          pool->release(i);
        }
        // After a cancel the pyramids being traced end (the settler waits
        // for them) and what the traced ones contributed is dropped. The
        // lanes may have delivered hits past the cancel, but nothing of a
        // cancelled source is written.
      }
    }
    // With a negative Level only the first source is traced and nothing is
    // written; a cancelled source writes nothing either.
    if (cancelled || settings.Level < 0) break;
    warnOfFewLatePyramids(settings, late, s, warnedOfFewPyramids);
    if (settings.SaveAll || s + 1 == sourceCount) {
      const FreePath path = freePath(sums);
      RunStatistics statistics;
      statistics.processingTime = formatDuration(progress.elapsed);
      statistics.escaped = escapes;
      statistics.edgesHit = edges;
      statistics.meanFreePath = path.mean;
      statistics.standardDeviation = path.deviation;
      // Over every pyramid the sums cover: with one file for all sources,
      // the reflections of all sources are shared among all their pyramids.
      statistics.meanHistory = meanHistory(sums);
      // A file that cannot be written has been reported; the other sources
      // are still traced, but the call does not report success.
      if (!writeResults(static_cast<std::uint16_t>(s), statistics, room)) written = 0;
    }
  }
  escapedLog.close();
  windowSystem().beep(BoxIcon::Information);
  run.runEnabled = 0;
  return written;
}

}  // namespace veltrox
