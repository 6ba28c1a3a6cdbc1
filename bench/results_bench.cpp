// Cost of writing and reading the class lines of results files, which are
// most of their text: a 1 s histogram in 1 ms classes is 1001 lines of ten
// numbers per receiver.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "bench_library.h"
#include "foundation/general_number.h"
#include "results/microphone.h"
#include "results/receiver_block.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox {
namespace {

// Times the text form of a receiver's histogram in both directions, through string streams so that
// no disk is involved, and then the formatting of single numbers. The write and read benchmarks
// first put the shared settings in place, then build a microphone and fill it with repeatable
// random energies. The reader's input is the writer's own output, cut down to its class lines.
void fillRandom(Microphone& m) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0.0f, 1e-3f);
  // About one value in four is zero, so the text mixes short zeros with longer numbers.
  for (Spectrum& s : m.histogram.classes())
    for (int band = 0; band < 10; ++band) s[band] = random() % 4 == 0 ? 0.0f : value(random);
  m.histogram.setDirect(0.0123);
}

void useOneSecondInMilliseconds() {
  library().settings->Time = 1.0;
  library().settings->Precision = 0.001;
  library().settings->Format = 1.2f;
}

void BM_WriteMicrophoneBlock(benchmark::State& state) {
  useOneSecondInMilliseconds();
  Microphone m(benchClasses());
  fillRandom(m);
  std::ostringstream out;
  for (auto _ : state) {
    // Emptying the stream keeps each iteration at one block; otherwise the text would grow with
    // every pass.
    out.str({});
    writeMicrophoneBlock(out, m, benchWriting());
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetItemsProcessed(state.iterations() * m.histogram.classes().size());
  state.SetLabel("items: class lines");
}
BENCHMARK(BM_WriteMicrophoneBlock);

void BM_ReadClasses(benchmark::State& state) {
  useOneSecondInMilliseconds();
  Microphone m(benchClasses());
  fillRandom(m);
  std::ostringstream out;
  writeMicrophoneBlock(out, m, benchWriting());
  const std::string text = out.str();
  // The marker is 19 characters long with its newline, so the rows begin at the first class line.
  // A change to the writer's heading must be repeated here.
  const std::string rows = text.substr(text.find("Impulse response =\n") + 19);
  for (auto _ : state) {
    // A stream is used up by one reading, so each pass makes a new one, along with an empty
    // histogram; both are part of the measured time.
    std::istringstream in(rows);
    ImpulseResponse histogram(benchClasses());
    readClasses(histogram, in, 0.0105, UnitGains, boxDiagnostics());
    benchmark::DoNotOptimize(histogram.classes()[20]);
  }
  state.SetItemsProcessed(state.iterations() * m.histogram.classes().size());
  state.SetLabel("items: class lines");
}
BENCHMARK(BM_ReadClasses);

// The number formatting on its own, against printf's "%g".
void BM_PrintGeneral(benchmark::State& state) {
  float value = 1.2345678e-4f;
  char text[GeneralNumberSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(printGeneral(text, value));
    value *= 1.0001f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintGeneral);

// Starts from the same value and multiplies by the same factor as the benchmark above, so the two
// times differ by the formatting call.
void BM_SnprintfGeneral(benchmark::State& state) {
  float value = 1.2345678e-4f;
  char text[GeneralNumberSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", static_cast<double>(value)));
    value *= 1.0001f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfGeneral);

}  // namespace
}  // namespace veltrox
