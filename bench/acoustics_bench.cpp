// Cost of the acoustic operations on the tracer's innermost loop: a source's
// emission per pyramid, the attenuation rules and a receiver's hit per
// delivery.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "acoustics/air_absorption.h"
#include "acoustics/air_steps.h"
#include "acoustics/band_spectrum.h"
#include "acoustics/speaker_data.h"
#include "results/microphone.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox {
namespace {

// A directional speaker file with every band, written once to a temporary
// file and removed after reading.
bool loadDirectionalSpeaker(SpeakerData& speaker) {
  char path[] = "/tmp/veltrox_benchXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  std::FILE* f = fdopen(fd, "w");
  std::fputs("bench\n\n\n\nBands,10\n", f);
  for (int band = 1; band <= 10; ++band) {
    std::fprintf(f, "Band,%d\nfree\nPower,dB,100\n\n\n\n", band);
    for (int row = 0; row < 18; ++row) {
      std::fputs("Row,x", f);
      for (int column = 0; column < 36; ++column)
        std::fprintf(f, ",%.3f", 0.5 * (1 + std::cos(column * 10 * 3.14159265358979 / 180)));
      std::fputs("\n", f);
    }
  }
  std::fclose(f);
  const bool ok = speaker.loadFile(path);
  std::remove(path);
  return ok;
}

void BM_Emission(benchmark::State& state) {
  SpeakerData speaker(boxDiagnostics());
  if (!loadDirectionalSpeaker(speaker)) {
    state.SkipWithError("speaker file");
    return;
  }
  const SoundSource source({0, 0, 0}, {1, 2, 0.5}, 15.0, "bench.spk");
  Vector3 v = unit({0.3, -0.4, 0.8});
  for (auto _ : state) {
    benchmark::DoNotOptimize(speaker.emission(source, v));
    // A new direction each time, as each pyramid has its own axis.
    v = unit({v.y, v.z + 0.01, -v.x});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Emission);

void BM_DistanceAttenuated(benchmark::State& state) {
  attachLibrary();
  const Spectrum e(1e11);
  double r = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.distanceAttenuated(r, 50.0));
    r = r < 100.0 ? r + 0.37 : 1.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DistanceAttenuated);

// The rained energies of one segment for 100 receivers, 2 to 30 m from the
// reflection point after 200 m: receiver by receiver (0), side by side (1),
// side by side from the air's steps (2). Items are receivers.
void BM_TravelledMany(benchmark::State& state) {
  constexpr std::size_t Receivers = 100;
  const AirAttenuation air = AirAttenuation::iso9613(20.0, 50.0);
  const AirSteps steps = AirSteps::over(air, 40.0);
  const Spectrum e(1e-3);
  const Spectrum w(0.2);
  std::vector<double> factor(Receivers), path(Receivers), distance(Receivers);
  for (std::size_t k = 0; k < Receivers; ++k) {
    distance[k] = 2.0 + 0.28 * double(k);
    factor[k] = 1e-5 / (distance[k] * distance[k]);
    path[k] = 200.0 + distance[k];
  }
  std::vector<Spectrum> out(Receivers);
  const int way = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (way == 0)
      for (std::size_t k = 0; k < Receivers; ++k) out[k] = e.travelled(w, factor[k], path[k], air);
    else if (way == 1)
      e.travelledMany(w, factor.data(), path.data(), Receivers, air, out.data());
    else
      e.travelledMany(w, factor.data(), path.data(), distance.data(), 200.0, Receivers, air, steps,
                      out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(Receivers));
}
BENCHMARK(BM_TravelledMany)->Arg(0)->Arg(1)->Arg(2);

void BM_BarrierAttenuated(benchmark::State& state) {
  attachLibrary();
  const Spectrum e(1e11);
  double a = 3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.barrierAttenuated(a, 4.0, 6.5, TraceSettings().SoundSpeed));
    a = a < 10.0 ? a + 0.01 : 3.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarrierAttenuated);

void BM_TransmissionAndAbsorption(benchmark::State& state) {
  Spectrum loss(25.0);
  loss[9] = 999.9f;
  const Spectrum alpha(0.1);
  Spectrum e(1e11);
  for (auto _ : state) {
    e.applyTransmissionLoss(loss);
    e.applyAbsorption(alpha);
    if (!e.anyPositive()) e.fill(1e11);
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransmissionAndAbsorption);

// Arrivals spread over a 1 s histogram of 1 ms classes, most of them inside
// the 80 ms window so that the lateral sums are updated too.
void BM_Hit(benchmark::State& state) {
  Microphone m(Ray::along({1, 0.2, 0}, {2, 3, 1.2}), TimeClasses{});
  m.histogram.setDirect(0.01);
  const Spectrum e(1e-3);
  Ray ray = Ray::along({0.2, 1, -0.1}, {});
  double t = 0.011;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.hit(e, t, 1, ray));
    t = t < 0.12 ? t + 0.0007 : 0.011;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Hit);

}  // namespace
}  // namespace veltrox
