#include "run/library.h"

#include <mutex>

#include "acoustics/material_table.h"
#include "acoustics/speaker_data.h"
#include "foundation/parameter_file.h"
#include "results/microphone_table.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox {

Library::Library() = default;
Library::~Library() = default;

namespace {
// A plain pointer, not an object with a static destructor: at the process's
// exit the static destructors run before the ELF destructor that detaches,
// and the compiler may drop a smart pointer's clearing store in its
// destructor, so the state would be destroyed twice. The pointer is
// atomic because a host may load the library on one thread and call it on
// another.
std::atomic<Library*> current{nullptr};
std::mutex attaching;

void destroyCurrent() {
  delete current.exchange(nullptr);
}

void attachLocked(void* moduleInstance) {
  destroyCurrent();
  // Installed before its parts are built, so that a failure while they are
  // built leaves a library that detach destroys.
  Library& lib = *new Library;
  current = &lib;
  // Order of dependence: materials, then the settings and the parameter
  // file (the band tables and geometry constants are constant).
  lib.materials = std::make_unique<MaterialTable>();
  lib.materials->load("veltrox.mat");
  // A fresh library remembers no parameter-file name yet: the first name
  // given from now on is VELTROX.INI, which later opens with an empty name.
  ParameterFile::forgetRememberedName();
  lib.settings = std::make_unique<TraceSettings>();
  {
    // Missing file or paragraph: the boxes are shown and the defaults stay.
    ParameterFile ini("VELTROX.INI", boxDiagnostics());
    lib.settings->readParameters(ini);
  }
  lib.speaker = std::make_unique<SpeakerData>(boxDiagnostics());
  lib.microphones = std::make_unique<MicrophoneTable>();
  lib.moduleInstance = moduleInstance;
}

}  // namespace

void attachLibrary(void* moduleInstance) {
  const std::lock_guard<std::mutex> lock(attaching);
  attachLocked(moduleInstance);
}

void detachLibrary() {
  const std::lock_guard<std::mutex> lock(attaching);
  Library* lib = current.load();
  if (!lib) return;
  if (lib->busy.load()) return;
  lib->moduleInstance = nullptr;
  destroyCurrent();
}

Library& library() {
  if (Library* lib = current.load()) return *lib;
  // Two threads making the first call both find nothing attached; one
  // attaches.
  const std::lock_guard<std::mutex> lock(attaching);
  if (!current.load()) attachLocked(nullptr);
  return *current.load();
}

bool libraryAttached() {
  return current.load() != nullptr;
}

}  // namespace veltrox
