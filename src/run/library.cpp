#include "run/library.h"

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
  auto lib = std::make_unique<Library>();
  // Order of dependence: geometry constants (compile-time), band tables,
  // materials, then the settings and the parameter file.
  // A fresh library remembers no parameter-file name yet: the first name
  // given from now on is VELTROX.INI, which later opens with an empty name.
  ParameterFile::forgetRememberedName();
  lib->settings = std::make_unique<TraceSettings>();
  {
    // Missing file or paragraph: the boxes are shown and the defaults stay.
    ParameterFile ini("VELTROX.INI");
    lib->settings->readParameters(ini);
  }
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
