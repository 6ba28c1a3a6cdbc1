#include "run/library.h"

#include "acoustics/band_tables.h"
#include "acoustics/material_table.h"
#include "acoustics/speaker_data.h"
#include "results/microphone_table.h"
#include "run/trace_settings.h"

namespace veltrox {

namespace {
std::unique_ptr<Library> current;
}

Library::Library() = default;
Library::~Library() = default;

void attachLibrary(void* moduleInstance) {
  current.reset();
  auto lib = std::make_unique<Library>();
  // Order of dependence: geometry constants (compile-time), band tables,
  // materials, then the settings and the parameter file.
  lib->bands = std::make_unique<BandTables>();
  lib->materials = std::make_unique<MaterialTable>();
  lib->materials->load("veltrox.mat");
  lib->settings = std::make_unique<TraceSettings>();
  lib->speaker = std::make_unique<SpeakerData>();
  lib->microphones = std::make_unique<MicrophoneTable>();
  lib->moduleInstance = moduleInstance;
  current = std::move(lib);
}

void detachLibrary() {
  if (current) current->moduleInstance = nullptr;
  current.reset();
}

Library& library() {
  if (!current) attachLibrary();
  return *current;
}

bool libraryAttached() { return current != nullptr; }

}  // namespace veltrox
