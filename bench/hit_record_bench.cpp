// Hit records: the formatting of one record, through printf's conversions as
// the tracer once wrote them (mode 0) and through the line writer (mode 1),
// and a traced shoebox writing every record of its first 30 orders to
// a stream that drops them, where the formatting is most of the cost of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "../tests/tracer/room_text.h"
#include "acoustics/sound_source.h"
#include "acoustics/speaker_data.h"
#include "bench_library.h"
#include "model/room_model.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "run/messages.h"
#include "run/trace_session.h"
#include "settings/trace_settings.h"
#include "tracer/g_text.h"
#include "tracer/hit_record.h"
#include "tracer/pyramid_generator.h"
#include "tracer/source_trace.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox {
namespace {

struct Record {
  std::uint32_t receiver;
  double time;
  Spectrum energy;
  HitPath path;
};

// Records as a hall gives them: times within two seconds, energies over
// many decades, one to six reflections inside a 20 m room.
std::vector<Record> hallRecords() {
  std::mt19937_64 random(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Record> records(1024);
  for (Record& r : records) {
    r.receiver = 1 + static_cast<std::uint32_t>(random() % 100);
    r.time = 2.0 * unit(random);
    for (float& band : r.energy.bands)
      band = static_cast<float>(std::pow(10.0, -12 * unit(random)));
    const int points = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < points; ++k)
      r.path.push({20 * unit(random), 15 * unit(random), 8 * unit(random)},
                  static_cast<std::uint16_t>(random() % 1000));
  }
  return records;
}

// The printf form, piece by piece as the tracer wrote it before.
std::size_t printfRecord(char* out, std::size_t size, const Record& r) {
  std::size_t n = 0;
  const auto put = [&](int written) {
    if (written > 0) n = std::min(n + static_cast<std::size_t>(written), size - 2);
  };
  put(std::snprintf(out + n, size - 1 - n, "%4u,%3d,%s", r.receiver, 1, gText(r.time).text));
  for (float band : r.energy.bands)
    put(std::snprintf(out + n, size - 1 - n, ",%s", gText(band).text));
  put(std::snprintf(out + n, size - 1 - n, ",%u", static_cast<unsigned>(r.path.count())));
  for (std::uint16_t i = 0; i < r.path.count(); ++i) {
    const HitPath::Entry& e = r.path[i];
    put(std::snprintf(out + n, size - 1 - n, ",%u,%s,%s,%s", static_cast<unsigned>(e.wallIndex),
                      gText(e.point.x).text, gText(e.point.y).text, gText(e.point.z).text));
  }
  out[n++] = '\n';
  return n;
}

void BM_HitRecordFormat(benchmark::State& state) {
  const std::vector<Record> records = hallRecords();
  const bool writer = state.range(0) != 0;
  char text[Tracer::HitRecordSize];
  std::size_t next = 0, bytes = 0;
  for (auto _ : state) {
    const Record& r = records[next];
    bytes += writer ? static_cast<std::size_t>(
                          printHitRecord(text, r.receiver, 1, r.time, r.energy, r.path) - text)
                    : printfRecord(text, sizeof text, r);
    benchmark::DoNotOptimize(text);
    next = (next + 1) % records.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["records/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(writer ? "line writer" : "printf");
}
BENCHMARK(BM_HitRecordFormat)->Arg(0)->Arg(1);

void BM_TraceWithHitRecords(benchmark::State& state) {
  attachBenchLibrary();
  TraceSettings& s = *library().settings;
  s.Level = 8;
  s.History = 30;
  s.Time = 2.0;
  s.Precision = 0.001;
  s.Diffusion = 1;
  s.Diffraction = 1;
  s.HitLevel = 30;
  s.RandomizeAfter = -1;
  const Vector3 size{20, 15, 8};
  std::string body = rooms::boxFaces(size, 1) + rooms::source({4.1, 5.3, 1.7}, {10, 7, 2});
  for (int i = 0; i < 20; ++i)
    body += rooms::receiver({2.0 + 0.8 * i, 1.5 + 0.6 * i, 1.2 + 0.3 * i});
  RoomModel model;
  std::istringstream in(rooms::model(body));
  loadBenchModel(model, in);
  const TraceSurfaces surfaces(model, *library().materials);
  const std::vector<TraceReceiver> receivers = benchReceivers();
  const SoundSource source(*model.source(0));
  library().speaker->ensure(source);
  // A stream that counts what it is given and keeps none of it.
  std::uint64_t bytes = 0;
  cookie_io_functions_t sink{};
  sink.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
    *static_cast<std::uint64_t*>(cookie) += size;
    return static_cast<ssize_t>(size);
  };
  HitOutput hits{fopencookie(&bytes, "w", sink), 0};
  {
    // The pyramids of the source straight to the stream (a run writes them
    // to its hit file the same way).
    Tracer tracer(TraceContext{s, surfaces, receivers, &hits});
    const PyramidLimits limits = pyramidLimitsOf(s);
    for (auto _ : state) {
      for (const TraceReceiver& r : receivers)
        library().microphones->at(r.index)->histogram.setDirect(
            distance(r.position, source.position()) / s.SoundSpeed);
      PyramidGenerator generator(source.position(), s.Level, false, boxDiagnostics());
      while (const PyramidCell* cell = generator.next())
        tracePyramid(tracer, *cell, library().speaker->emission(source, cell->shape.axis), limits);
    }
  }
  std::fclose(hits.file);
  s.HitLevel = -1;
  state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TraceWithHitRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrox
