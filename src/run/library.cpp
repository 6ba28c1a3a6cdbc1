#include "run/library.h"

#include "acoustics/band_tables.h"
#include "acoustics/material_table.h"
#include "acoustics/speaker_data.h"
#include "results/microphone_table.h"
#include "run/parameter_file.h"
#include "run/trace_settings.h"

namespace veltrox {

namespace {
std::unique_ptr<Library> current;
}

Library::Library() = default;
Library::~Library() = default;

void attachLibrary(void* moduleInstance) {
  current.reset();
  // Installed before its parts are built, so that a part built later can
  // reach the ones built before it through library().
  current = std::make_unique<Library>();
  Library& lib = *current;
  // Order of dependence: geometry constants (compile-time), band tables,
  // materials, then the settings and the parameter file.
  lib.bands = std::make_unique<BandTables>();
  lib.materials = std::make_unique<MaterialTable>();
  lib.materials->load("veltrox.mat");
  // A fresh library remembers no parameter-file name yet: the first name
  // given from now on is VELTROX.INI, which later opens with an empty name.
  ParameterFile::forgetRememberedName();
  lib.settings = std::make_unique<TraceSettings>();
  {
    // Missing file or paragraph: the boxes are shown and the defaults stay.
    ParameterFile ini("VELTROX.INI");
    lib.settings->readParameters(ini);
  }
  lib.speaker = std::make_unique<SpeakerData>();
  lib.microphones = std::make_unique<MicrophoneTable>();
  lib.moduleInstance = moduleInstance;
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
