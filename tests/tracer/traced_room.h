// A model read from text into a fresh library, with its surfaces and a
// tracer ready, and the hit records of a trace read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "results/microphone.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "run/trace_settings.h"
#include "support/scoped_library.h"
#include "tracer/room_model.h"
#include "tracer/source_trace.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

namespace veltrox::testing {

struct HitRecord {
  int receiver = 0;
  int source = 0;
  double time = 0;
  double bands[10] = {};
  std::vector<std::pair<int, Vector3>> path;
};

inline std::vector<HitRecord> parseHits(const std::string& text) {
  std::vector<HitRecord> out;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  for (std::string line; std::getline(in, line);) {
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());
    HitRecord r;
    unsigned n = 0;
    fields >> r.receiver >> r.source >> r.time;
    for (double& b : r.bands) fields >> b;
    fields >> n;
    for (unsigned i = 0; i < n; ++i) {
      int wall = 0;
      Vector3 p;
      fields >> wall >> p.x >> p.y >> p.z;
      r.path.emplace_back(wall, p);
    }
    EXPECT_TRUE(fields) << line;
    out.push_back(r);
  }
  return out;
}

class TracedRoom {
 public:
  // `configure` adjusts the settings before the model is read (the direct
  // times, the obstruction rule and the histograms depend on them).
  explicit TracedRoom(const std::string& modelText, const std::string& materials = "",
                      const std::function<void(TraceSettings&)>& configure = {})
      : lib_({{"VELTROX.INI", "[Parameters]\n"}, {"veltrox.mat", materials}}) {
    settings().Diffusion = 0;
    if (configure) configure(settings());
    std::istringstream in(modelText);
    model.load(in);
    surfaces = std::make_unique<TraceSurfaces>(model);
    tracer = std::make_unique<Tracer>(*surfaces, microphones(), settings());
  }

  TraceSettings& settings() { return *library().settings; }
  MicrophoneTable& microphones() { return *library().microphones; }
  Microphone& microphone(std::uint32_t index) { return *microphones().at(index); }
  ScopedLibrary& lib() { return lib_; }

  SourceTraceStats trace(std::uint16_t source = 0) {
    microphones().resetAll();
    return traceSource(model, *tracer, source);
  }

  // Traces with the hit file open and returns its records.
  std::vector<HitRecord> traceWithHits(std::uint16_t source = 0,
                                       SourceTraceStats* stats = nullptr) {
    const std::string name = (lib_.dir.path() / "hits.txt").string();
    settings().hitFile = std::fopen(name.c_str(), "w");
    settings().hitSource = source;
    const SourceTraceStats s = trace(source);
    if (stats) *stats = s;
    std::fclose(settings().hitFile);
    settings().hitFile = nullptr;
    return parseHits(lib_.dir.read("hits.txt"));
  }

  // Every energy of every class of every receiver is finite.
  bool histogramsFinite() {
    for (std::uint32_t i = 1; i < microphones().capacity(); ++i) {
      const Microphone* m = microphones().at(i);
      if (!m) continue;
      for (const Spectrum& s : m->histogram.classes())
        for (float b : s.bands)
          if (!std::isfinite(b)) return false;
    }
    return true;
  }

  double totalEnergy(std::uint32_t index, int band = 5) {
    double sum = 0;
    for (const Spectrum& s : microphone(index).histogram.classes()) sum += s.bands[band];
    return sum;
  }

 private:
  ScopedLibrary lib_;

 public:
  RoomModel model;
  std::unique_ptr<TraceSurfaces> surfaces;
  std::unique_ptr<Tracer> tracer;
};

}  // namespace veltrox::testing
