// One Trace call's run: the room read from the model file and the progress
// window, built on the call's stack and torn down before the call returns.
#pragma once

#include "platform/window_system.h"
#include "run/progress_window.h"
#include "tracer/room_model.h"

namespace veltrox {

class TraceRun {
 public:
  // Shows the progress window, pumps the messages that are waiting and reads
  // the model file of the settings.
  explicit TraceRun(WindowHandle parent);
  // The progress window goes first (closing the error log), then the model.
  virtual ~TraceRun();
  TraceRun(const TraceRun&) = delete;
  TraceRun& operator=(const TraceRun&) = delete;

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
