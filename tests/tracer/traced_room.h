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

// What a room is traced with, held as values: the settings, the materials,
// the speaker data, the receivers and the model, read from text. Nothing of
// the library, no folder and no parameter file: a trace that writes no file
// (no hit records, escaped rays or balloon) runs anywhere.
class RoomParts {
 public:
  // `configure` adjusts the settings before the model is read (the direct
  // times, the obstruction rule and the histograms depend on them).
  RoomParts(Diagnostics& diagnostics, const std::string& modelText, const std::string& materials,
            const std::function<void(TraceSettings&)>& configure,
            const std::string& modelFile = "room.ray")
      : diagnostics_(diagnostics),
        settings_(configured(configure, modelFile)),
        speaker_(diagnostics),
        model(settings_.Diffraction) {
    std::istringstream table(materials);
    materials_.load(table);
    std::istringstream in(modelText);
    model.load(in, diagnostics);
    microphones_.assign(model, TimeClasses{settings_.Time, settings_.Precision},
                        settings_.SoundSpeed, diagnostics);
  }

  TraceSettings& settings() { return settings_; }
  MicrophoneTable& microphones() { return microphones_; }
  Microphone& microphone(std::uint32_t index) { return *microphones_.at(index); }
  SpeakerData& speaker() { return speaker_; }
  const MaterialTable& materials() const { return materials_; }
  TraceParts parts() {
    return {settings_, model, materials_, speaker_, microphones_, diagnostics_};
  }

  // The run's own loop over the pyramids of a source, on one thread.
  SourceTraceStats trace(std::uint16_t source = 0) {
    TraceSession session(parts());
    const SourceTraceStats stats = session.traceOneSource(source);
    session.finish();
    return stats;
  }

  double totalEnergy(std::uint32_t index, int band = 5) {
    double sum = 0;
    for (const Spectrum& s : microphone(index).histogram.classes()) sum += s.bands[band];
    return sum;
  }

 private:
  static TraceSettings configured(const std::function<void(TraceSettings&)>& configure,
                                  const std::string& modelFile) {
    TraceSettings s;
    s.Diffusion = 0;
    s.setModelFile(modelFile.c_str());
    if (configure) configure(s);
    return s;
  }

  Diagnostics& diagnostics_;
  TraceSettings settings_;
  MaterialTable materials_;
  SpeakerData speaker_;
  MicrophoneTable microphones_;

 public:
  RoomModel model;
};

// A library attached in a temporary folder, made before the room's parts
// so that their messages are recorded as boxes.
struct AttachedFolder {
  ScopedLibrary lib_;
};

// The room's parts with a library attached in a temporary folder, which
// serves the files a trace writes there (the hit records, escaped.ray,
// ball.ray) and records the boxes; and a tracer of the room's own.
class TracedRoom : private AttachedFolder, public RoomParts {
 public:
  explicit TracedRoom(const std::string& modelText, const std::string& materials = "",
                      const std::function<void(TraceSettings&)>& configure = {})
      : RoomParts(quietAttach(lib_), modelText, materials, configure,
                  (lib_.dir.path() / "room.ray").string()) {
    surfaces = std::make_unique<TraceSurfaces>(model, this->materials());
    rebuildTracer();
  }

  // After a change of the settings or the receivers.
  void rebuildTracer() {
    receivers_.clear();
    for (std::uint32_t i = 1; i < microphones().capacity(); ++i)
      if (Microphone* m = microphones().at(i))
        receivers_.push_back({static_cast<std::uint16_t>(i), m->position, m});
    tracer = std::make_unique<Tracer>(context());
  }

  ScopedLibrary& lib() { return lib_; }
  TraceContext context() { return {settings(), *surfaces, receivers_, &hits}; }

  // Traces with the hit file of the source (when HitLevel asks for one) and
  // returns its records.
  std::vector<HitRecord> traceWithHits(std::uint16_t source = 0,
                                       SourceTraceStats* stats = nullptr) {
    const std::string name = hitFileName(settings(), source);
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

 private:
  // The boxes of an attach without a parameter file are not the room's.
  static Diagnostics& quietAttach(ScopedLibrary& lib) {
    lib.windows.boxes.clear();
    return boxDiagnostics();
  }

  std::vector<TraceReceiver> receivers_;

 public:
  // The records of the tracer below: the file (none: no records) and source.
  HitOutput hits;
  std::unique_ptr<TraceSurfaces> surfaces;
  std::unique_ptr<Tracer> tracer;
};

}  // namespace veltrox::testing
