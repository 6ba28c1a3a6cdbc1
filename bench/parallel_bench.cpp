// Pyramids per second of one source traced on 1 to all threads, in the way
// the run does it: the cells drawn in order and traced by the pool, the hits
// delivered to the receivers in pyramid order by its lanes, one hierarchy
// shared by every tracer. Threads 1 is the plain loop on the calling thread.
// The room: about 1000 faces (the walls of a hall cut into rectangles plus
// panels inside) and 5 or 20 receivers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/tracer/room_text.h"
#include "acoustics/speaker_data.h"
#include "bench_library.h"
#include "model/room_model.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "tracer/pyramid_pool.h"
#include "tracer/source_trace.h"
#include "tracer/surface_bvh.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox {
namespace {

const Vector3 HallSize{20, 15, 8};
const Vector3 SourceAt{4.1, 5.3, 1.7};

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

// The room with `receiverCount` receivers, made anew when the count changes
// (reading a model replaces the library's receivers).
ParallelRoom& room(int receiverCount) {
  static std::unique_ptr<ParallelRoom> made;
  static int madeWith = 0;
  if (made && madeWith == receiverCount) return *made;
  made.reset();
  madeWith = receiverCount;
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
  std::string receivers;
  // Spread over the floor plan, inside the hall.
  for (int i = 0; i < receiverCount; ++i)
    receivers +=
        rooms::receiver({1.0 + std::fmod(2.0 + 3.1 * i, 18.0), 1.0 + std::fmod(1.0 + 2.3 * i, 13.0),
                         1.2 + std::fmod(0.3 * i, 5.0)});
  // 6 × 12 × 12 wall rectangles and 136 panels: 1000 faces.
  made = std::make_unique<ParallelRoom>();
  std::istringstream in(rooms::model(rooms::tiledBoxFaces(HallSize, 12, 1) +
                                     rooms::scatteredPanels(HallSize, 136, 0.4, 2) +
                                     rooms::source(SourceAt, {10, 7, 2}) + receivers));
  loadBenchModel(made->model, in);
  made->surfaces = std::make_unique<TraceSurfaces>(made->model, *library().materials);
  made->hierarchy = std::make_unique<SurfaceBvh>(*made->surfaces);
  made->receivers = benchReceivers();
  made->tracer = std::make_unique<Tracer>(made->context());
  return *made;
}

// Arguments: threads (0: every core), Level, receivers.
void BM_TraceParallel(benchmark::State& state) {
  ParallelRoom& r = room(static_cast<int>(state.range(2)));
  TraceSettings& s = *library().settings;
  s.Level = static_cast<std::int32_t>(state.range(1));
  unsigned threads = static_cast<unsigned>(state.range(0));
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const PyramidLimits limits = pyramidLimitsOf(s);
  const SoundSource source(*r.model.source(0));
  library().speaker->ensure(source);
  std::vector<HitSink*> microphones;
  for (const Tracer::Receiver& receiver : r.tracer->receivers())
    microphones.push_back(receiver.sink);
  std::unique_ptr<PyramidPool> pool;
  if (threads > 1) pool = std::make_unique<PyramidPool>(r.context(), limits, threads);
  const std::int32_t n = PyramidGenerator::pyramidCount(s.Level);
  // The speaker data are made on the first emission.
  benchmark::DoNotOptimize(library().speaker->emission(source, AxisX));
  std::uint64_t steps = 0;
  std::uint64_t hits = 0;
  for (auto _ : state) {
    library().microphones->resetAll();
    PyramidGenerator generator(source.position(), s.Level, false, boxDiagnostics());
    if (!pool) {
      while (const PyramidCell* cell = generator.next())
        steps += tracePyramid(*r.tracer, *cell,
                              library().speaker->emission(source, cell->shape.axis), limits)
                     .steps;
      continue;
    }
    pool->begin(
        1, n,
        [&](std::int64_t, PyramidStart& start) {
          const PyramidCell* cell = generator.next();
          if (!cell) return false;
          start.cell = *cell;
          start.emission = library().speaker->emission(source, cell->shape.axis);
          return true;
        },
        microphones.data());
    for (std::int32_t i = 1; i <= n; ++i) {
      const PyramidRecord* record = pool->wait(i);
      if (!record) break;
      record->logEscape(nullptr);
      steps += record->outcome.steps;
      hits += record->hitCount();
      pool->release(i);
    }
    pool->settle();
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

}  // namespace
}  // namespace veltrox
