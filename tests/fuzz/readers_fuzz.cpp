// One function per reader: the input as the whole file.
#include <sstream>
#include <string>

#include "acoustics/material_table.h"
#include "acoustics/speaker_data.h"
#include "analysis/results_reader.h"
#include "foundation/parameter_file.h"
#include "fuzz_targets.h"
#include "model/room_model.h"
#include "results/microphone_table.h"
#include "results/sum.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox::fuzz {

namespace {

std::istringstream textOf(const std::uint8_t* data, std::size_t size) {
  return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

// A fatal error ends a reader's work as it ends a call; what else a reader
// throws (a report's error, memory exhausted) ends the input the same way.
template <typename Read>
int guarded(Read read) {
  try {
    read();
  } catch (...) {
  }
  return 0;
}

}  // namespace

int fuzzModel(const std::uint8_t* data, std::size_t size) {
  prepareLibrary();
  return guarded([&] {
    std::istringstream in = textOf(data, size);
    RoomModel model;
    model.load(in, boxDiagnostics());
    model.sourceCount();
  });
}

int fuzzParameters(const std::uint8_t* data, std::size_t size) {
  const char* name = inputFile(data, size, "ini");
  return guarded([&] {
    ParameterFile file(name, boxDiagnostics());
    TraceSettings settings;
    settings.readParameters(file);
    settings.unusableValue();
    std::ostringstream out;
    settings.writeParameters(out);
  });
}

int fuzzMaterials(const std::uint8_t* data, std::size_t size) {
  prepareLibrary();
  return guarded([&] {
    std::istringstream in = textOf(data, size);
    MaterialTable table;
    table.load(in);
  });
}

int fuzzLoudspeaker(const std::uint8_t* data, std::size_t size) {
  const char* name = inputFile(data, size, "spk");
  return guarded([&] {
    SpeakerData speaker(boxDiagnostics());
    speaker.loadFile(name);
  });
}

int fuzzResults(const std::uint8_t* data, std::size_t size) {
  const char* name = inputFile(data, size, "__a");
  // As a sum reads it, then as the report does.
  guarded([&] {
    ParameterFile file(name, boxDiagnostics());
    SumTally tally;
    TraceSettings settings;
    MicrophoneTable receivers;
    const SumContext context{settings, receivers, boxDiagnostics(), {}};
    sumFile(context, file, name, true, 0.0, BandGains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, tally);
  });
  return guarded([&] {
    ResultsReader reader(name, boxDiagnostics());
    ReceiverBlock block;
    for (int n = 0; n < 70000 && reader.next(block); ++n) {
    }
  });
}

int fuzzSumList(const std::uint8_t* data, std::size_t size) {
  prepareLibrary();
  return guarded([&] {
    std::istringstream in = textOf(data, size);
    const SumList list = readSumList(in);
    for (const SumEntry& entry : list.entries) (void)entry.delay;
  });
}

}  // namespace veltrox::fuzz
