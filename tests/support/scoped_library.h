// A fresh process-wide Library for one test, attached in its own temporary
// directory (write VELTROX.INI or veltrox.mat there first with `files`), with
// the recording window system installed. Detached when the object ends.
#pragma once

#include <map>
#include <string>

#include "run/library.h"
#include "support/recording_window_system.h"
#include "support/temp_dir.h"

namespace veltrox::testing {

class ScopedLibrary {
 public:
  explicit ScopedLibrary(const std::map<std::string, std::string>& files = {});
  ~ScopedLibrary();

  Library& lib() { return library(); }
  TempDir dir;
  RecordingWindowSystem windows;
};

}  // namespace veltrox::testing
