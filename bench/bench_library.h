// A library attached in a directory of the benchmark's own, with a parameter
// file and a materials file, so that the benchmarks read nothing of the
// caller's.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/room_model.h"
#include "results/microphone_table.h"
#include "results/receiver_block.h"
#include "run/library.h"
#include "run/messages.h"
#include "run/progress_window.h"
#include "run/trace_session.h"
#include "settings/trace_settings.h"
#include "tracer/trace_context.h"

namespace veltrox {

// Attaches once per process; later calls keep the library attached then.
inline void attachBenchLibrary() {
  static const bool attached = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrox_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("VELTROX.INI") << "[Parameters]\nLevel=0\n";
    std::ofstream("veltrox.mat") << "1 wall, 0.1 0.1 0.1 0.12 0.15 0.2 0.25 0.3 0.3 0.3, 40, 0.1\n"
                                    "2 panel, 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3, 20, 0.3\n";
    attachLibrary();
    return true;
  }();
  (void)attached;
}

// Reads the model and places its receivers in the library's table, with the
// library's settings.
inline void loadBenchModel(RoomModel& model, std::istream& in) {
  const TraceSettings& s = *library().settings;
  model.load(in, boxDiagnostics());
  library().microphones->assign(model, TimeClasses{s.Time, s.Precision}, s.SoundSpeed,
                                boxDiagnostics());
}

// The library's receivers as a tracer takes them.
inline std::vector<TraceReceiver> benchReceivers() {
  const MicrophoneTable& table = *library().microphones;
  std::vector<TraceReceiver> receivers;
  for (std::uint32_t i = 1; i < table.capacity(); ++i)
    if (Microphone* m = table.at(i))
      receivers.push_back({static_cast<std::uint16_t>(i), m->position, m});
  return receivers;
}

// Receiver blocks written as a run writes them: the layout of the library's
// Format, the message pump every 128 class lines.
inline BlockWriting benchWriting() {
  return {labelledLayout(library().settings->Format), &boxDiagnostics(), [] { pumpMessages(); }};
}

// The library's time classes, as a run sizes its histograms.
inline TimeClasses benchClasses() {
  return {library().settings->Time, library().settings->Precision};
}

// The run's parts from the library, as the trace driver hands them over.
inline TraceParts benchParts(const RoomModel& model) {
  Library& lib = library();
  return {*lib.settings, model, *lib.materials, *lib.speaker, *lib.microphones, boxDiagnostics()};
}

}  // namespace veltrox
