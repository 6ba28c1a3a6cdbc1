// What the progress window costs the trace: an update after every pyramid
// (drawing only when the shown second changes) and the message pump of the
// reflection loop, both with the console window system, in pyramids and
// pumps per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/console_window_system.h"
#include "run/library.h"
#include "run/progress_window.h"

namespace veltrox {
namespace {

// The console writing plain lines to nowhere, installed while it lives.
struct QuietConsole {
  QuietConsole() : sink(std::fopen("/dev/null", "w")), console(options(sink)) {
    setWindowSystem(&console);
  }
  ~QuietConsole() {
    setWindowSystem(nullptr);
    std::fclose(sink);
  }
  static ConsoleWindowSystem::Options options(std::FILE* out) {
    ConsoleWindowSystem::Options o;
    o.output = out;
    o.terminal = ConsoleWindowSystem::Terminal::No;
    return o;
  }
  std::FILE* sink;
  ConsoleWindowSystem console;
};

// A progress window whose error log goes to a directory of its own.
std::unique_ptr<ProgressWindow> openProgress() {
  const auto previous = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veltrox_progress_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  library();
  auto progress = std::make_unique<ProgressWindow>(nullptr, *library().settings);
  std::filesystem::current_path(previous);
  progress->show();
  return progress;
}

void BM_ProgressUpdatePerPyramid(benchmark::State& state) {
  QuietConsole quiet;
  auto progress = openProgress();
  constexpr std::int32_t pyramids = 1 << 20;
  progress->showSource("omni.spk", 1, 1);
  progress->startSource(pyramids);
  std::int32_t i = 0;
  for (auto _ : state) {
    i = i % pyramids + 1;
    benchmark::DoNotOptimize(progress->update(i, i / 100, i / 50));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("pyramids");
  progress->close();
}
BENCHMARK(BM_ProgressUpdatePerPyramid);

void BM_PumpMessagesEmptyQueue(benchmark::State& state) {
  QuietConsole quiet;
  auto progress = openProgress();
  for (auto _ : state) benchmark::DoNotOptimize(pumpMessages());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("pumps");
  progress->close();
}
BENCHMARK(BM_PumpMessagesEmptyQueue);

}  // namespace
}  // namespace veltrox
