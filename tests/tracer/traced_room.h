// A model read from text into a fresh library, with its surfaces and a
// tracer ready, and the hit records of a trace read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acoustics/material_table.h"
#include "acoustics/speaker_data.h"
#include "model/room_model.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "results/results_file_name.h"
#include "run/messages.h"
#include "run/trace_session.h"
#include "settings/trace_settings.h"
#include "support/scoped_library.h"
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

// Everything the room is traced with is held here as values: the settings,
// the materials, the speaker data and the receivers; the library attached
// in a temporary folder serves only the files a trace writes there (the hit
// records, escaped.ray, ball.ray) and records the boxes.
class TracedRoom {
 public:
  // `configure` adjusts the settings before the model is read (the direct
  // times, the obstruction rule and the histograms depend on them).
  explicit TracedRoom(const std::string& modelText, const std::string& materials = "",
                      const std::function<void(TraceSettings&)>& configure = {})
      : settings_(configured(lib_, configure)),
        speaker_(boxDiagnostics()),
        model(settings_.Diffraction) {
    lib_.windows.boxes.clear();  // those of an attach without a parameter file
    std::istringstream table(materials);
    materials_.load(table);
    std::istringstream in(modelText);
    model.load(in, boxDiagnostics());
    microphones_.assign(model, TimeClasses{settings_.Time, settings_.Precision},
                        settings_.SoundSpeed, boxDiagnostics());
    surfaces = std::make_unique<TraceSurfaces>(model, materials_);
    rebuildTracer();
  }

  // After a change of the settings or the receivers.
  void rebuildTracer() {
    receivers_.clear();
    for (std::uint32_t i = 1; i < microphones_.capacity(); ++i)
      if (Microphone* m = microphones_.at(i))
        receivers_.push_back({static_cast<std::uint16_t>(i), m->position, m});
    tracer = std::make_unique<Tracer>(context());
  }

  TraceSettings& settings() { return settings_; }
  MicrophoneTable& microphones() { return microphones_; }
  Microphone& microphone(std::uint32_t index) { return *microphones_.at(index); }
  SpeakerData& speaker() { return speaker_; }
  const MaterialTable& materials() const { return materials_; }
  ScopedLibrary& lib() { return lib_; }
  TraceContext context() const { return {settings_, *surfaces, receivers_, &hits}; }
  TraceParts parts() {
    return {settings_, model, materials_, speaker_, microphones_, boxDiagnostics()};
  }

  // The run's own loop over the pyramids of a source, on one thread.
  SourceTraceStats trace(std::uint16_t source = 0) {
    TraceSession session(parts());
    const SourceTraceStats stats = session.traceOneSource(source);
    session.finish();
    return stats;
  }

  // Traces with the hit file of the source (when HitLevel asks for one) and
  // returns its records.
  std::vector<HitRecord> traceWithHits(std::uint16_t source = 0,
                                       SourceTraceStats* stats = nullptr) {
    const std::string name = hitFileName(settings_, source);
    std::filesystem::remove(name);
    const SourceTraceStats s = trace(source);
    if (stats) *stats = s;
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return parseHits(text.str());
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
  static TraceSettings configured(ScopedLibrary& lib,
                                  const std::function<void(TraceSettings&)>& configure) {
    TraceSettings s;
    s.Diffusion = 0;
    s.setModelFile((lib.dir.path() / "room.ray").string().c_str());
    if (configure) configure(s);
    return s;
  }

  ScopedLibrary lib_;
  TraceSettings settings_;
  MaterialTable materials_;
  SpeakerData speaker_;
  MicrophoneTable microphones_;
  std::vector<TraceReceiver> receivers_;

 public:
  // The records of the tracer below: the file (none: no records) and source.
  HitOutput hits;
  RoomModel model;
  std::unique_ptr<TraceSurfaces> surfaces;
  std::unique_ptr<Tracer> tracer;
};

}  // namespace veltrox::testing
