// A run split over a batch scheduler against the same run on one machine:
// the wall time of `veltrox submit --wait` (one task per source, tasks of
// one core each) and of one `veltrox trace` of the whole model on every
// core, for a hall of 1000 faces with 100 sources at Level 12 (and a smaller
// case); and the scheduler's own cost per task, from runs whose tasks trace
// next to nothing. They need a cluster: run them under tools/slurm-one-node,
//   tools/slurm-one-node build/release/bench/veltrox_bench --benchmark_filter=Cluster
// which starts a one-node cluster of this machine's cores for them.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/tracer/room_text.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;

const Vector3 HallSize{20, 15, 8};

// A folder holding the hall with `sources` sources and 20 receivers, its
// parameters (Level, 30 reflections or 2 s) and materials.
fs::path makeHall(int sources, int level) {
  const fs::path folder =
      fs::temp_directory_path() / ("veltrox_cluster_bench_" + std::to_string(::getpid()) + "_" +
                                   std::to_string(sources) + "_" + std::to_string(level));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string body =
      rooms::tiledBoxFaces(HallSize, 12, 1) + rooms::scatteredPanels(HallSize, 136, 0.4, 2);
  // Sources on a grid over the stage half, aimed at the audience.
  for (int i = 0; i < sources; ++i)
    body += rooms::source({1.0 + std::fmod(0.7 * i, 8.0), 1.0 + std::fmod(1.3 * i, 13.0),
                           1.0 + std::fmod(0.37 * i, 5.0)},
                          {15, 7.5, 1.2}, "omni.spk");
  for (int i = 0; i < 20; ++i)
    body += rooms::receiver({1.0 + std::fmod(2.0 + 3.1 * i, 18.0),
                             1.0 + std::fmod(1.0 + 2.3 * i, 13.0), 1.2 + std::fmod(0.3 * i, 5.0)});
  std::ofstream(folder / "hall.ray") << rooms::model(body);
  std::ofstream(folder / "VELTROX.INI")
      << "[Parameters]\nLevel = " << level
      << "\nHistory = 30\nTime = 2\nDiffusion = On\nSaveAll = On\n";
  std::ofstream(folder / "veltrox.mat")
      << "1 wall, 0.1 0.1 0.1 0.12 0.15 0.2 0.25 0.3 0.3 0.3, 40, 0.1\n"
         "2 panel, 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3, 20, 0.3\n";
  fs::copy_file(fs::path(VELTROX_SOURCE_DIR) / "examples" / "hall" / "omni.spk",
                folder / "omni.spk");
  return folder;
}

bool runIn(const fs::path& folder, const std::string& arguments) {
  const std::string line = "cd '" + folder.string() + "' && " + VELTROX_COMMAND + " " + arguments +
                           " </dev/null >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool clusterThere(benchmark::State& state) {
  if (std::getenv("SLURM_CONF")) return true;
  state.SkipWithError("no cluster: run under tools/slurm-one-node");
  return false;
}

// Arguments: sources, Level.
void BM_ClusterWholeTrace(benchmark::State& state) {
  if (!clusterThere(state)) return;
  const fs::path folder =
      makeHall(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state)
    if (!runIn(folder, "trace hall")) state.SkipWithError("the trace failed");
  state.counters["sources"] = static_cast<double>(state.range(0));
  fs::remove_all(folder);
}

// One task of one core per source (--batch 1), as the scheduler runs them
// side by side on every core of the node.
void BM_ClusterSubmitWait(benchmark::State& state) {
  if (!clusterThere(state)) return;
  const fs::path folder =
      makeHall(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state)
    if (!runIn(folder, "submit hall --per-source --batch 1 --wait"))
      state.SkipWithError("submit failed");
  state.counters["sources"] = static_cast<double>(state.range(0));
  fs::remove_all(folder);
}

// Tasks that trace 8 pyramids each: what is left is the scheduler's start
// of each task, the command's start and the model's reading. With one task
// it is the latency of a run (submission, the array, the dependent job);
// the per-task counter of the larger count, less that, spread over its
// tasks, is the cost each further task adds to a run.
void BM_ClusterTrivialTasks(benchmark::State& state) {
  if (!clusterThere(state)) return;
  const int tasks = static_cast<int>(state.range(0));
  const fs::path folder = makeHall(tasks, 0);
  for (auto _ : state)
    if (!runIn(folder, "submit hall --per-source --batch 1 --wait"))
      state.SkipWithError("submit failed");
  state.counters["tasks"] = tasks;
  state.counters["per task"] = benchmark::Counter(
      tasks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  fs::remove_all(folder);
}

// Each run once, in seconds of wall time: a run takes from seconds to a
// minute, and the scheduler's passes make it vary more than repeating would
// settle.
void onceInSeconds(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}
// The 1000-face hall's cases: 20 sources at Level 10, 100 at Level 12.
void hallCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"sources", "level"})->Args({20, 10})->Args({100, 12})->Apply(onceInSeconds);
}

BENCHMARK(BM_ClusterWholeTrace)->Apply(hallCases);
BENCHMARK(BM_ClusterSubmitWait)->Apply(hallCases);
BENCHMARK(BM_ClusterTrivialTasks)->ArgName("tasks")->Arg(1)->Arg(60)->Apply(onceInSeconds);

}  // namespace
}  // namespace veltrox
