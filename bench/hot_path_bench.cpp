// Whole traces of one source on one thread where the receivers and the
// pyramid update dominate: the 1000-face hall (its walls cut into
// rectangles, panels inside) at Level 10 with 5 and 100 receivers, and the
// six-face box at Level 14 traced for 2 seconds without diffusion. The
// machine is shared: run with --benchmark_repetitions=5 and read medians.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "bench_hall.h"
#include "bench_library.h"
#include "model/room_model.h"
#include "run/library.h"
#include "run/trace_session.h"
#include "settings/trace_settings.h"

namespace veltrox {
namespace {

struct TracedRoom {
  RoomModel model;
  std::unique_ptr<TraceSession> session;
};

std::unique_ptr<TracedRoom> loadRoom(const std::string& body) {
  auto room = std::make_unique<TracedRoom>();
  std::istringstream in(rooms::model(body + benchHallSource()));
  loadBenchModel(room->model, in);
  room->session = std::make_unique<TraceSession>(benchParts(room->model));
  return room;
}

void trace(benchmark::State& state, TracedRoom& room) {
  std::uint64_t steps = 0;
  for (auto _ : state) steps += room.session->traceOneSource(0).steps;
  state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

// Level 10, History 30, diffusion and diffraction on; receivers as the
// argument.
void BM_HallReceivers(benchmark::State& state) {
  attachBenchLibrary();
  TraceSettings& s = *library().settings;
  s.Level = 10;
  s.History = 30;
  s.Time = 2.0;
  s.Precision = 0.001;
  s.Diffusion = 1;
  s.Diffraction = 1;
  s.HitLevel = -1;
  auto room = loadRoom(benchHallFaces() + benchHallReceivers(static_cast<int>(state.range(0))));
  trace(state, *room);
}
BENCHMARK(BM_HallReceivers)
    ->ArgName("receivers")
    ->Arg(5)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Level 14, each pyramid followed for 2 s, diffusion off, 5 receivers.
void BM_BoxTime(benchmark::State& state) {
  attachBenchLibrary();
  TraceSettings& s = *library().settings;
  s.Level = 14;
  s.History = -1;
  s.Time = 2.0;
  s.Precision = 0.001;
  s.Diffusion = 0;
  s.Diffraction = 0;
  s.HitLevel = -1;
  auto room = loadRoom(rooms::boxFaces(BenchHallSize, 1) + benchHallReceivers(5));
  trace(state, *room);
}
BENCHMARK(BM_BoxTime)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace veltrox
