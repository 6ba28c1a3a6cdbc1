// A results file of 100 receivers of 60001 classes (60 s in 1 ms classes):
// written with the results writer's own number formatting, and for
// comparison with the same lines through stream formatting; and read back
// by the summer's class reader against stream input. The text goes to a
// sink that only counts, so that the disk is not what is measured.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>

#include "bench_library.h"
#include "results/microphone.h"
#include "results/receiver_block.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox {
namespace {

constexpr int Receivers = 100;

class CountingBuffer : public std::streambuf {
 public:
  std::streamsize count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return c;
  }
};

Microphone& longReceiver() {
  static Microphone* made = nullptr;
  if (made) return *made;
  if (!libraryAttached()) {
    // A directory of its own with an empty parameter file, so that nothing
    // of the caller's is read.
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrox_rbench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("VELTROX.INI") << "[Parameters]\n";
    std::ofstream("veltrox.mat") << "";
    attachLibrary();
  }
  TraceSettings& s = *library().settings;
  s.Time = 60.0;
  s.Precision = 0.001;
  s.Format = 1.2f;
  made = new Microphone(benchClasses());
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::uniform_int_distribution<int> decade(-12, 6);
  for (Spectrum& c : made->histogram.classes())
    for (int band = 0; band < 10; ++band)
      c[band] = random() % 5 == 0 ? 0.0f : value(random) * std::pow(10.0f, float(decade(random)));
  made->histogram.setDirect(0.0123);
  made->histogram.add(made->histogram.classes()[12], 0.0123, 0);
  return *made;
}

void BM_WriteResults100x60001(benchmark::State& state) {
  const Microphone& m = longReceiver();
  CountingBuffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    for (int r = 0; r < Receivers; ++r) writeMicrophoneBlock(out, m, benchWriting());
  }
  benchmark::DoNotOptimize(sink.count);
  state.SetItemsProcessed(state.iterations() * Receivers *
                          std::int64_t(m.histogram.classes().size()));
  state.SetLabel("items: class lines");
}
BENCHMARK(BM_WriteResults100x60001)->Unit(benchmark::kMillisecond);

// The same class lines as text streams format numbers by default.
void BM_WriteResults100x60001Streamed(benchmark::State& state) {
  const Microphone& m = longReceiver();
  CountingBuffer sink;
  std::ostream out(&sink);
  out.imbue(std::locale::classic());
  for (auto _ : state) {
    for (int r = 0; r < Receivers; ++r) {
      for (const Spectrum& c : m.histogram.classes()) {
        for (int band = 0; band < 10; ++band) out << ' ' << static_cast<double>(c[band]);
        out << '\n';
      }
      out << '\n';
    }
  }
  benchmark::DoNotOptimize(sink.count);
  state.SetItemsProcessed(state.iterations() * Receivers *
                          std::int64_t(m.histogram.classes().size()));
  state.SetLabel("items: class lines");
}
BENCHMARK(BM_WriteResults100x60001Streamed)->Unit(benchmark::kMillisecond);

std::string classRows() {
  std::ostringstream out;
  writeMicrophoneBlock(out, longReceiver(), benchWriting());
  const std::string text = out.str();
  return text.substr(text.find("Impulse response =\n") + 19);
}

// One receiver's 60001 rows, read as a sum reads them and through >>.
void BM_ReadClasses60001(benchmark::State& state) {
  const std::string rows = classRows();
  for (auto _ : state) {
    std::istringstream in(rows);
    ImpulseResponse histogram(benchClasses());
    readClasses(histogram, in, 0.0123, UnitGains, boxDiagnostics());
    benchmark::DoNotOptimize(histogram.classes()[20]);
  }
  state.SetItemsProcessed(state.iterations() * 60001);
  state.SetLabel("items: class lines");
}
BENCHMARK(BM_ReadClasses60001)->Unit(benchmark::kMillisecond);

void BM_ReadClasses60001Streamed(benchmark::State& state) {
  const std::string rows = classRows();
  ImpulseResponse histogram(benchClasses());
  for (auto _ : state) {
    std::istringstream in(rows);
    in.imbue(std::locale::classic());
    for (Spectrum& c : histogram.classes())
      for (int band = 0; band < 10; ++band) {
        float v = 0;
        in >> v;
        c[band] += v;
      }
    benchmark::DoNotOptimize(histogram.classes()[20]);
  }
  state.SetItemsProcessed(state.iterations() * 60001);
  state.SetLabel("items: class lines");
}
BENCHMARK(BM_ReadClasses60001Streamed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrox
