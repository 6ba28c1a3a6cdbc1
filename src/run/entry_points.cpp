#include "run/entry_points.h"

#include "platform/binary_file_mode.h"
#include "results/sum.h"
#include "run/library.h"

namespace veltrox {

int runGuarded(const std::function<void()>& body) {
  Library& lib = library();
  if (lib.busy) return 0;
  lib.busy = 1;
  const BinaryFileMode binaryFiles;
  try {
    body();
  } catch (...) {
    // A fatal error has shown its box already; anything else ends the call
    // the same way. The run's objects were destroyed on the way out.
    library().busy = 0;
    return 0;
  }
  library().busy = 0;
  return 1;
}

int sumCall(const char* listFile) {
  return runGuarded([listFile] { sumResults(listFile ? listFile : ""); });
}

int summerCall(void* window, void* /*instance*/, const char* listFile, int /*show*/) {
  library().parentWindow = window;
  return sumCall(listFile);
}

}  // namespace veltrox
