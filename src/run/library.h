// The process-wide state of the library, gathered in one object that is
// built at attach in order of dependence and destroyed at detach: what
// persists from one call to the next. Only the run reaches it, through
// library(); it hands each call's parts what they need. Tests build a fresh
// one per test.
#pragma once

#include <atomic>
#include <memory>

#include "platform/window_system.h"

namespace veltrox {

class TraceSettings;
class MaterialTable;
class SpeakerData;
class MicrophoneTable;

struct Library {
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  std::unique_ptr<MaterialTable> materials;
  std::unique_ptr<TraceSettings> settings;
  std::unique_ptr<SpeakerData> speaker;
  std::unique_ptr<MicrophoneTable> microphones;

  // Set while a call runs; taken with one atomic exchange so that of two
  // calls started together exactly one runs.
  std::atomic<int> busy{0};
  WindowHandle parentWindow = nullptr;
  void* moduleInstance = nullptr;
};

// Builds the process-wide state in the current directory (reads VELTROX.INI
// and veltrox.mat there). A second attach replaces the first.
void attachLibrary(void* moduleInstance = nullptr);
// Destroys it (closing a hit file still open). A detach while a call is
// under way (a host thread ending the process mid-call) leaves the state to
// the process's end, which is all that can come next: destroying it would
// pull it from under the running call.
void detachLibrary();
// The current state; attaches on first use when nothing is attached.
Library& library();
bool libraryAttached();

}  // namespace veltrox
