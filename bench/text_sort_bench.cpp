// Sorting a hit file of one million records of about 200 bytes, against the
// system's `LC_ALL=C sort --parallel=1 -S 80M -o FILE FILE` on the same file:
// one thread, and the memory the hit-file sort takes at its peak (its
// 64 MB block, the block's line index and the buffers, about 80 MB resident
// on this file). Both are timed in wall-clock time, the system sort in a
// child process. bench/compare-hit-sort does the same on files of gigabytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "foundation/text_sort.h"
#include "run/messages.h"

namespace veltrox {
namespace {

constexpr int HitLines = 1000000;

// Lines shaped like the tracer's hit records: receiver, source, time, ten
// band energies, the reflection count and the reflection points.
class HitFile {
 public:
  HitFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veltrox-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    base_ = dir_ / "hits.base";
    work_ = dir_ / "hits.@__";
    std::FILE* f = std::fopen(base_.c_str(), "w");
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < HitLines; ++i) {
      std::fprintf(f, "%4u,%3d,%lg", static_cast<unsigned>(1 + random() % 60),
                   static_cast<int>(1 + random() % 4), unit(random) * 2.0);
      for (int band = 0; band < 10; ++band) std::fprintf(f, ",%lg", unit(random) * 1e-4);
      const unsigned points = 1 + static_cast<unsigned>(random() % 3);
      std::fprintf(f, ",%u", points);
      for (unsigned k = 0; k < points; ++k) {
        std::fprintf(f, ",%u,%g,%g,%g", static_cast<unsigned>(random() % 400),
                     unit(random) * 20 - 10, unit(random) * 20 - 10, unit(random) * 5);
      }
      std::fputc('\n', f);
    }
    std::fclose(f);
    bytes_ = std::filesystem::file_size(base_);
  }
  ~HitFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void reset() const {
    std::filesystem::copy_file(base_, work_, std::filesystem::copy_options::overwrite_existing);
  }
  const std::filesystem::path& work() const { return work_; }
  std::uintmax_t bytes() const { return bytes_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path base_;
  std::filesystem::path work_;
  std::uintmax_t bytes_ = 0;
};

const HitFile& hitFile() {
  static const HitFile file;
  return file;
}

double peakMegabytes(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, const HitFile& file, int who) {
  state.SetItemsProcessed(state.iterations() * HitLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes()));
  state.counters["peak_rss_MB"] = peakMegabytes(who);
  state.counters["file_MB"] = static_cast<double>(file.bytes()) / (1024.0 * 1024.0);
}

// Argument 0: the default block; otherwise a block of that many lines.
void BM_SortTextFile(benchmark::State& state) {
  const HitFile& file = hitFile();
  SortBlock block;
  if (state.range(0) > 0) block.lines = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
    sortTextFile(file.work().string(), boxDiagnostics(), block);
  }
  report(state, file, RUSAGE_SELF);
}
BENCHMARK(BM_SortTextFile)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SortTextFile)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SystemSortReference(benchmark::State& state) {
  const HitFile& file = hitFile();
  const std::string command = "LC_ALL=C sort --parallel=1 -S 80M -o '" + file.work().string() +
                              "' '" + file.work().string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sort failed");
      break;
    }
  }
  report(state, file, RUSAGE_CHILDREN);
}
BENCHMARK(BM_SystemSortReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace veltrox
