// The library's exported face. The ELF constructor and the detaching static
// object are the counterparts of the attach and detach notifications of a
// Windows DLL. No exception leaves an entry point: whatever escapes becomes
// the failure 0.
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "run/entry_points.h"
#include "run/library.h"
#include "veltrox/veltrox.h"

namespace {

#ifndef _WIN32
// On Windows DllMain attaches and detaches (run/win32_dll_main.cpp).
//
// Detaching is the destructor of a static object built at attach, after the
// library's other static objects: it runs ahead of their destructors, both
// at dlclose and at the exit of a process that keeps the library loaded (a
// host linked with it, Python's ctypes). An ELF destructor would run after
// them at such an exit and find the library's state destroyed already.
struct DetachFirst {
  ~DetachFirst() { veltrox::detachLibrary(); }
};

__attribute__((constructor)) void onAttach() {
  try {
    Dl_info info;
    veltrox::attachLibrary(dladdr(reinterpret_cast<void*>(&onAttach), &info) ? info.dli_fbase
                                                                             : nullptr);
  } catch (...) {
    // A fatal error while loading has shown its box; the half-built state
    // goes, so that the first call attaches again.
    veltrox::detachLibrary();
  }
  static DetachFirst detach;
}
#endif

}  // namespace

extern "C" {

int Trace(const char* commandLine) {
  try {
    return veltrox::traceCall(commandLine);
  } catch (...) {
    return 0;
  }
}

int TRACE(const char* commandLine) {
  return Trace(commandLine);
}

int TRACER(void* window, void* instance, const char* commandLine, int show) {
  try {
    return veltrox::tracerCall(window, instance, commandLine, show);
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

int SUM(const char* listFile) {
  return Sum(listFile);
}

int SUMMER(void* window, void* instance, const char* listFile, int show) {
  try {
    return veltrox::summerCall(window, instance, listFile, show);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
