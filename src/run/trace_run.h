// One Trace call's run: a snapshot of the settings, the room read from the
// model file and the progress window, built on the call's stack and torn
// down before the call returns.
#pragma once

#include "model/room_model.h"
#include "platform/window_system.h"
#include "run/progress_window.h"
#include "settings/trace_settings.h"

namespace veltrox {

struct Library;

class TraceRun {
 public:
  // Takes a copy of the settings, shows the progress window, pumps the
  // messages that are waiting, reads the model file of the settings and
  // places its receivers in the library's table.
  TraceRun(Library& lib, const TraceSettings& settings, WindowHandle parent);
  // The progress window goes first (closing the error log), then the model.
  virtual ~TraceRun();
  TraceRun(const TraceRun&) = delete;
  TraceRun& operator=(const TraceRun&) = delete;

  Library& lib;
  // What the run traces with; changes to the library's settings during the
  // call do not reach it.
  const TraceSettings settings;
  RoomModel model;
  int runEnabled = 1;
  // The model file was read and its sources can be traced; without it the
  // call traces nothing and fails.
  bool loaded = false;
  // Pyramids are followed for Time seconds rather than History reflections.
  int timeMode = 0;
  ProgressWindow progress;
};

}  // namespace veltrox
