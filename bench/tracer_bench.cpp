// Pyramid steps and pyramids per second: a shoebox, a room of about 500
// faces with 20 receivers, and a family of rooms from 10 to 10000 faces, so
// that the growth of the cost with faces and receivers shows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../tests/tracer/room_text.h"
#include "bench_library.h"
#include "model/room_model.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "settings/trace_settings.h"
#include "tracer/source_trace.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox {
namespace {

struct BenchRoom {
  RoomModel model;
  std::unique_ptr<TraceSession> session;
};

std::unique_ptr<BenchRoom> loadRoom(const std::string& body, int level, int history) {
  attachBenchLibrary();
  TraceSettings& s = *library().settings;
  s.Level = level;
  s.History = history;
  s.Time = 2.0;
  s.Precision = 0.001;
  s.Diffusion = 1;
  s.Diffraction = 1;
  s.HitLevel = -1;
  auto room = std::make_unique<BenchRoom>();
  std::istringstream in(rooms::model(body));
  loadBenchModel(room->model, in);
  room->session = std::make_unique<TraceSession>(benchParts(room->model));
  return room;
}

std::string receivers(const Vector3& size, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const double f = (i + 0.5) / count;
    out += rooms::receiver({size.x * (0.15 + 0.7 * f),
                            size.y * (0.2 + 0.6 * ((i * 7) % count + 0.5) / count),
                            size.z * (0.3 + 0.4 * ((i * 3) % count + 0.5) / count)});
  }
  return out;
}

void run(benchmark::State& state, BenchRoom& room) {
  std::uint64_t steps = 0;
  std::uint64_t pyramids = 0;
  // A first trace warms the caches and the speaker data.
  room.session->traceOneSource(0);
  for (auto _ : state) {
    const SourceTraceStats stats = room.session->traceOneSource(0);
    steps += stats.steps;
    pyramids += static_cast<std::uint64_t>(stats.pyramids);
  }
  state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
  state.counters["pyramids/s"] = benchmark::Counter(double(pyramids), benchmark::Counter::kIsRate);
  state.counters["steps/pyramid"] = double(steps) / double(pyramids ? pyramids : 1);
}

const Vector3 HallSize{20, 15, 8};
const Vector3 SourceAt{4.1, 5.3, 1.7};

void BM_TraceShoebox(benchmark::State& state) {
  auto room = loadRoom(
      rooms::boxFaces(HallSize, 1) + rooms::source(SourceAt, {10, 7, 2}) + receivers(HallSize, 5),
      6, 30);
  run(state, *room);
}
BENCHMARK(BM_TraceShoebox)->Unit(benchmark::kMillisecond);

void BM_TraceRoom500(benchmark::State& state) {
  auto room =
      loadRoom(rooms::tiledBoxFaces(HallSize, 9, 1) + rooms::scatteredPanels(HallSize, 14, 0.4, 2) +
                   rooms::source(SourceAt, {10, 7, 2}) + receivers(HallSize, 20),
               6, 30);
  run(state, *room);
}
BENCHMARK(BM_TraceRoom500)->Unit(benchmark::kMillisecond);

// A box plus faces - 6 panels; the receivers as the second argument.
void BM_TraceFaces(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  auto room =
      loadRoom(rooms::boxFaces(HallSize, 1) + rooms::scatteredPanels(HallSize, faces - 6, 0.3, 2) +
                   rooms::source(SourceAt, {10, 7, 2}) + receivers(HallSize, count),
               4, 30);
  run(state, *room);
}
BENCHMARK(BM_TraceFaces)
    ->Args({10, 5})
    ->Args({100, 5})
    ->Args({1000, 5})
    ->Args({10000, 5})
    ->Args({100, 1})
    ->Args({100, 20})
    ->Args({100, 100})
    ->Args({1000, 100})
    ->Unit(benchmark::kMillisecond);

// The first eight orders at Level 8 in the 1000-face room: pyramids still
// narrow, so receivers take both their specular part and the scattered rain.
void BM_TraceEarlyOrders(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto room =
      loadRoom(rooms::boxFaces(HallSize, 1) + rooms::scatteredPanels(HallSize, 994, 0.3, 2) +
                   rooms::source(SourceAt, {10, 7, 2}) + receivers(HallSize, count),
               8, 8);
  run(state, *room);
}
BENCHMARK(BM_TraceEarlyOrders)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrox
