// The C++-linkage Trace and Sum. They live apart from the C functions of the
// same names, which a translation unit cannot declare beside them.
#include "run/entry_points.h"

#define VELTROX_CXX_EXPORT __attribute__((visibility("default")))

VELTROX_CXX_EXPORT int Trace(const char* commandLine);
VELTROX_CXX_EXPORT int Sum(const char* listFile);

int Trace(const char* commandLine) {
  try {
    return veltrox::traceCall(commandLine);
  } catch (...) {
    return 0;
  }
}

int Sum(const char* listFile) {
  try {
    return veltrox::sumCall(listFile);
  } catch (...) {
    return 0;
  }
}
