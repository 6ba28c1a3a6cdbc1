// Pyramids per second of one source traced on 1 to all threads, in the way
// the run does it: the cells drawn in order and traced by the pool, the hits
// delivered to the receivers in pyramid order by its lanes, one hierarchy
// shared by every tracer. Threads 1 is the plain loop on the calling thread.
// The room: about 1000 faces (the walls of a hall cut into rectangles plus
// panels inside) and 5, 20 or 100 receivers.
//
// BM_PoolAgainstCeiling sets the pool on every core against what the
// machine can do at best in the same moment: as many independent copies of
// the single-threaded trace as there are cores, each with receivers of its
// own, run side by side for as long as the pool took. Their summed rate is
// the ceiling; the ratio is the pool's share of it, reported with the
// machine's load average (the last minute's), on which it depends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acoustics/speaker_data.h"
#include "bench_hall.h"
#include "bench_library.h"
#include "model/room_model.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "tracer/classic_random.h"
#include "tracer/pyramid_pool.h"
#include "tracer/source_trace.h"
#include "tracer/surface_bvh.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox {
namespace {

struct ParallelRoom {
  RoomModel model;
  std::unique_ptr<TraceSurfaces> surfaces;
  std::unique_ptr<SurfaceBvh> hierarchy;
  std::vector<TraceReceiver> receivers;
  std::unique_ptr<Tracer> tracer;
  TraceContext context() const {
    return {*library().settings, *surfaces, receivers, nullptr, hierarchy.get()};
  }
};

// The hall with `receiverCount` receivers, its walls cut into tiles × tiles
// rectangles, and `panels` panels inside: with 12 and 136, 1000 faces. Made
// anew when one of them changes (reading a model replaces the library's
// receivers).
ParallelRoom& room(int receiverCount, int tiles = 12, int panels = 136) {
  static std::unique_ptr<ParallelRoom> made;
  static std::vector<int> madeWith;
  const std::vector<int> wanted{receiverCount, tiles, panels};
  if (made && madeWith == wanted) return *made;
  made.reset();
  madeWith = wanted;
  if (!libraryAttached()) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrox_pbench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("VELTROX.INI") << "[Parameters]\n";
    std::ofstream("veltrox.mat") << "1 wall, 0.1 0.1 0.1 0.12 0.15 0.2 0.25 0.3 0.3 0.3, 40, 0.1\n"
                                    "2 panel, 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3, 20, 0.3\n";
    attachLibrary();
  }
  TraceSettings& s = *library().settings;
  s.History = 30;
  s.Time = 2.0;
  s.Precision = 0.001;
  s.Diffusion = 1;
  s.Diffraction = 1;
  s.HitLevel = -1;
  made = std::make_unique<ParallelRoom>();
  std::istringstream in(rooms::model(benchHallFaces(tiles, panels) + benchHallSource() +
                                     benchHallReceivers(receiverCount)));
  loadBenchModel(made->model, in);
  made->surfaces = std::make_unique<TraceSurfaces>(made->model, *library().materials);
  made->hierarchy = std::make_unique<SurfaceBvh>(*made->surfaces);
  made->receivers = benchReceivers();
  made->tracer = std::make_unique<Tracer>(made->context());
  return *made;
}

// Every pyramid draws from a generator of its own, as in a run.
constexpr std::uint32_t Seed = 1;

unsigned threadCount(std::int64_t wanted) {
  return wanted > 0 ? static_cast<unsigned>(wanted)
                    : std::max(1u, std::thread::hardware_concurrency());
}

// The room's source at the library's Level, its speaker data made.
struct BenchSource {
  explicit BenchSource(const ParallelRoom& r) : sound(*r.model.source(0)) {
    library().speaker->ensure(sound);
    // The speaker data are made on the first emission.
    benchmark::DoNotOptimize(library().speaker->emission(sound, AxisX));
  }
  SoundSource sound;
};

// What the pool traced of a source.
struct PoolFigures {
  std::uint64_t steps = 0;
  std::uint64_t hits = 0;
};

// Every pyramid of the source traced by the pool as a run does it, the
// lanes delivering the hits to `sinks`; the receivers start from nothing.
PoolFigures traceInPool(PyramidPool& pool, const BenchSource& source, HitSink* const* sinks) {
  library().microphones->resetAll();
  const TraceSettings& s = *library().settings;
  const std::int32_t n = PyramidGenerator::pyramidCount(s.Level);
  PyramidGenerator generator(source.sound.position(), s.Level, false, boxDiagnostics());
  pool.begin(
      1, n,
      [&](std::int64_t index, PyramidStart& start) {
        const PyramidCell* cell = generator.next();
        if (!cell) return false;
        start.cell = *cell;
        start.emission = library().speaker->emission(source.sound, cell->shape.axis);
        start.seed = pyramidRandomState(Seed, 0, static_cast<std::uint32_t>(index));
        return true;
      },
      sinks);
  PoolFigures figures;
  for (std::int32_t i = 1; i <= n; ++i) {
    const PyramidRecord* record = pool.wait(i);
    if (!record) break;
    record->logEscape(nullptr);
    figures.steps += record->outcome.steps;
    figures.hits += record->hitCount();
    pool.release(i);
  }
  pool.settle();
  return figures;
}

std::vector<HitSink*> sinksOf(const ParallelRoom& r) {
  std::vector<HitSink*> sinks;
  for (const TraceReceiver& receiver : r.receivers) sinks.push_back(receiver.sink);
  return sinks;
}

// What both benchmarks of the pool start from: the room with so many
// receivers, the Level set, the threads (0: every core).
struct PoolBench {
  PoolBench(std::int64_t receivers, std::int64_t level, std::int64_t threadsWanted)
      : r(room(static_cast<int>(receivers))),
        threads(threadCount(threadsWanted)),
        limits(setLevel(level)),
        source(r),
        microphones(sinksOf(r)) {}
  static PyramidLimits setLevel(std::int64_t level) {
    library().settings->Level = static_cast<std::int32_t>(level);
    return pyramidLimitsOf(*library().settings);
  }
  ParallelRoom& r;
  unsigned threads;
  PyramidLimits limits;
  BenchSource source;
  std::vector<HitSink*> microphones;
};

// Arguments: threads (0: every core), Level, receivers.
void BM_TraceParallel(benchmark::State& state) {
  const PoolBench b(state.range(2), state.range(1), state.range(0));
  ParallelRoom& r = b.r;
  const TraceSettings& s = *library().settings;
  const unsigned threads = b.threads;
  const PyramidLimits& limits = b.limits;
  const BenchSource& source = b.source;
  const std::vector<HitSink*>& microphones = b.microphones;
  std::unique_ptr<PyramidPool> pool;
  if (threads > 1) pool = std::make_unique<PyramidPool>(r.context(), limits, threads);
  const std::int32_t n = PyramidGenerator::pyramidCount(s.Level);
  std::uint64_t steps = 0;
  std::uint64_t hits = 0;
  for (auto _ : state) {
    if (pool) {
      const PoolFigures figures = traceInPool(*pool, source, microphones.data());
      steps += figures.steps;
      hits += figures.hits;
      continue;
    }
    library().microphones->resetAll();
    PyramidGenerator generator(source.sound.position(), s.Level, false, boxDiagnostics());
    std::uint32_t index = 0;
    while (const PyramidCell* cell = generator.next()) {
      r.tracer->seedRandom(pyramidRandomState(Seed, 0, ++index));
      steps += tracePyramid(*r.tracer, *cell,
                            library().speaker->emission(source.sound, cell->shape.axis), limits)
                   .steps;
    }
  }
  state.counters["threads"] = threads;
  state.counters["hits/s"] = benchmark::Counter(double(hits), benchmark::Counter::kIsRate);
  state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
  state.counters["pyramids/s"] =
      benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceParallel)
    ->ArgNames({"threads", "level", "receivers"})
    ->Args({1, 8, 5})
    ->Args({2, 8, 5})
    ->Args({4, 8, 5})
    ->Args({8, 8, 5})
    ->Args({0, 8, 5})
    ->Args({1, 12, 5})
    ->Args({8, 12, 5})
    ->Args({0, 12, 5})
    ->Args({1, 12, 20})
    ->Args({0, 12, 20})
    ->Args({1, 12, 100})
    ->Args({0, 12, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Every pyramid of the room's source, drawn beforehand for the copies, so
// that they spend their time tracing only (the pool draws its own as the
// run does, which makes the ceiling a little harder to reach).
std::vector<PyramidStart> sourcePyramids(const SoundSource& source, std::int32_t level) {
  PyramidGenerator generator(source.position(), level, false, boxDiagnostics());
  std::vector<PyramidStart> starts;
  while (const PyramidCell* cell = generator.next()) {
    const auto index = static_cast<std::uint32_t>(starts.size() + 1);
    starts.push_back({*cell, library().speaker->emission(source, cell->shape.axis),
                      pyramidRandomState(Seed, 0, index)});
  }
  return starts;
}

// One single-threaded copy of the trace: a tracer with receivers of its own
// (copies of the room's, with histograms of their own), reading the room's
// shared hierarchy as the pool's tracers do.
struct TraceCopy {
  std::vector<Microphone> microphones;
  std::vector<TraceReceiver> receivers;
  std::unique_ptr<Tracer> tracer;
  TraceCopy(const ParallelRoom& r) {
    microphones.reserve(r.receivers.size());
    for (const TraceReceiver& receiver : r.receivers) {
      microphones.push_back(*static_cast<Microphone*>(receiver.sink));
      receivers.push_back({receiver.index, receiver.position, &microphones.back()});
    }
    tracer = std::make_unique<Tracer>(
        TraceContext{*library().settings, *r.surfaces, receivers, nullptr, r.hierarchy.get()});
  }
};

// Traces pyramids from `first` on, round the source's sequence, until
// `stop`; the pyramids finished before it.
std::uint64_t traceCopy(TraceCopy& copy, const std::vector<PyramidStart>& starts, std::size_t first,
                        const PyramidLimits& limits, const std::atomic<bool>& go,
                        const std::atomic<bool>& stop) {
  for (Microphone& m : copy.microphones) m.reset();
  while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
  std::uint64_t done = 0;
  for (std::size_t i = first;; i = (i + 1) % starts.size()) {
    const PyramidStart& start = starts[i];
    copy.tracer->seedRandom(*start.seed);
    tracePyramid(*copy.tracer, start.cell, start.emission, limits);
    // The pyramid the stop cut short does not count.
    if (stop.load(std::memory_order_relaxed)) return done;
    ++done;
  }
}

// Arguments: Level, receivers, threads (0: every core). The pool and then
// the copies, every iteration, so that both meet the same load of the
// shared machine.
void BM_PoolAgainstCeiling(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const PoolBench b(state.range(1), state.range(0), state.range(2));
  ParallelRoom& r = b.r;
  const unsigned threads = b.threads;
  const PyramidLimits& limits = b.limits;
  const BenchSource& source = b.source;
  const std::vector<HitSink*>& microphones = b.microphones;
  const std::vector<PyramidStart> starts = sourcePyramids(source.sound, library().settings->Level);
  const auto n = static_cast<std::int64_t>(starts.size());
  PyramidPool pool(r.context(), limits, threads);
  std::vector<TraceCopy> copies;
  copies.reserve(threads);
  for (unsigned c = 0; c < threads; ++c) copies.emplace_back(r);
  double poolSeconds = 0, ceilingSeconds = 0, ceilingPyramids = 0;
  for (auto _ : state) {
    const Clock::time_point poolStart = Clock::now();
    traceInPool(pool, source, microphones.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - poolStart).count();
    poolSeconds += seconds;
    state.SetIterationTime(seconds);

    // As long as the pool took, each copy starting at its share of the
    // sequence: together they trace about the pyramids the pool did.
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::uint64_t> done(threads);
    std::vector<std::thread> running;
    for (unsigned c = 0; c < threads; ++c)
      running.emplace_back([&, c] {
        done[c] = traceCopy(copies[c], starts, std::size_t(n * c / threads), limits, go, stop);
      });
    const Clock::time_point copiesStart = Clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_until(copiesStart + std::chrono::duration<double>(seconds));
    stop.store(true);
    ceilingSeconds += std::chrono::duration<double>(Clock::now() - copiesStart).count();
    for (std::thread& t : running) t.join();
    for (std::uint64_t d : done) ceilingPyramids += double(d);
  }
  const double poolRate = double(n) * double(state.iterations()) / poolSeconds;
  const double ceilingRate = ceilingPyramids / ceilingSeconds;
  state.counters["threads"] = threads;
  state.counters["pool pyramids/s"] = poolRate;
  state.counters["ceiling pyramids/s"] = ceilingRate;
  state.counters["ratio"] = poolRate / ceilingRate;
  // The pool loses far more than the copies to other programs' threads (a
  // worker that loses its core holds up the pyramids after its own): the
  // ratio is read with the load it was measured under.
  double load = 0;
  if (getloadavg(&load, 1) == 1) state.counters["load"] = load;
}
BENCHMARK(BM_PoolAgainstCeiling)
    ->ArgNames({"level", "receivers", "threads"})
    ->Args({12, 5, 0})
    ->Args({12, 100, 0})
    ->Args({12, 5, 8})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The big hall: the same hall with 10 000 faces (its walls cut 38 × 38,
// 1336 panels), 100 receivers, Level 16, Time 2, diffusion on, every core,
// traced as a run traces it, through a TraceSession and its pool. One
// source, once: it takes a minute or so.
void BM_BigHall(benchmark::State& state) {
  ParallelRoom& r = room(100, 38, 1336);
  TraceSettings& s = *library().settings;
  s.Level = 16;
  s.History = -1;
  s.Time = 2.0;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  TraceSession session(benchParts(r.model), threads);
  SourceTraceStats stats;
  for (auto _ : state) stats = session.traceOneSource(0);
  // The room's other benchmarks follow 30 reflections.
  s.History = 30;
  state.counters["faces"] = static_cast<double>(r.surfaces->slots.size());
  state.counters["threads"] = threads;
  state.counters["pyramids/s"] = benchmark::Counter(
      double(stats.pyramids) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["steps/s"] = benchmark::Counter(double(stats.steps) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BigHall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace veltrox
