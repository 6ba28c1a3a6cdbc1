// The DLL's attach and detach notifications, the Windows counterparts of the
// ELF constructor and destructor: the process-wide state is built when a
// process loads the library and destroyed when it unloads it, and the module
// handle is kept for the dialog template and the icon.
#include <windows.h>

#include "platform/win32_window_system.h"
#include "run/library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      // Chosen before the attach, whose own messages (a missing parameter
      // file, for instance) already go through the chosen layer.
      if (!veltrox::consoleRequested()) veltrox::setWindowSystem(&veltrox::win32WindowSystem());
      try {
        veltrox::attachLibrary(instance);
      } catch (...) {
        // A fatal error at load has shown its box; the load fails rather
        // than leaving a library without its state.
        veltrox::detachLibrary();
        veltrox::setWindowSystem(nullptr);
        return FALSE;
      }
      return TRUE;
    case DLL_PROCESS_DETACH:
      veltrox::detachLibrary();
      veltrox::setWindowSystem(nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}
