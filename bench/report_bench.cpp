// Cost of reporting one receiver: the twelve bands' backward integrals,
// fits and energy sums over a histogram of the largest size (60001 classes),
// and reading such a block back from text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "analysis/receiver_report.h"
#include "analysis/results_reader.h"
#include "run/messages.h"

namespace veltrox {
namespace {

// Makes one receiver with a noisy exponential decay and times two uses of it: building a report
// from the block in memory, and parsing such a block from a text file. Both benchmarks prepare
// their input before the timed loop, so making the decay is not measured. The fixed seed gives the
// same energies on each run.
ReceiverBlock decayingReceiver(std::size_t classes) {
  ReceiverBlock b;
  b.index = 1;
  b.histogram.precision = 0.001;
  b.histogram.directTime = 0.0145;
  b.histogram.classes.assign(classes, BandValues{});
  std::mt19937 random(5);
  std::exponential_distribution<double> scatter(1.0);
  // The direct time of 0.0145 s lies in class 14, so earlier classes stay zero. T is the time of a
  // 60 dB fall: in band 0 it is 2.0 s, so class 2014 gets 1e-6 times the scatter.
  for (std::size_t k = 14; k < classes; ++k) {
    for (int band = 0; band < OctaveBandCount; ++band) {
      const double T = 2.0 - 0.15 * band;
      b.histogram.classes[k][static_cast<std::size_t>(band)] =
          std::pow(10.0, -6.0 * (static_cast<double>(k - 14) * 0.001) / T) * scatter(random);
    }
  }
  return b;
}

void BM_ReceiverReport(benchmark::State& state) {
  const ReceiverBlock block = decayingReceiver(static_cast<std::size_t>(state.range(0)));
  ResultsHeader header;
  header.sourcePowers.push_back(
      BandValues{1e10, 1e10, 1e10, 1e10, 1e10, 1e10, 1e10, 1e10, 1e10, 1e10});
  for (auto _ : state) {
    ReceiverReport r = makeReceiverReport(header, block);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel("time classes");
}
BENCHMARK(BM_ReceiverReport)->Arg(1001)->Arg(60001)->Unit(benchmark::kMillisecond);

void BM_ReadReceiverBlock(benchmark::State& state) {
  const char* path = "report_bench.__a";
  {
    std::ofstream out(path);
    out << "[Parameters]\nTime           = 60 s\nPrecision      = 0.001 s\nFormat         = 1.2\n\n"
        << "[Microphone_1]\n Position = 0 0 0 1 0 0\n Direct Wave = 0.0145 s\n Impulse response "
           "=\n";
    const ReceiverBlock b = decayingReceiver(60001);
    // A positive %g number takes at most 12 characters, such as 1.23457e-100, so ten with their
    // spaces need 130.
    char line[256];
    for (const BandValues& c : b.histogram.classes) {
      int n = 0;
      for (double e : c)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %g", e);
      out << line << '\n';
    }
    out << "\n[End]\n";
  }
  for (auto _ : state) {
    // The file holds one receiver, so each iteration starts a new reader, whose construction is
    // timed too.
    ResultsReader reader(path, boxDiagnostics());
    ReceiverBlock b;
    benchmark::DoNotOptimize(reader.next(b));
  }
  std::remove(path);
  state.SetItemsProcessed(state.iterations() * 60001);
}
BENCHMARK(BM_ReadReceiverBlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrox
