// The messages that show boxes: the run's Diagnostics, the only one that
// shows them, through which the run itself speaks to its user too. fatal,
// error and warningNow show a box at once; warning joins the progress
// window's error list and the error log during a run, and is a warning box
// otherwise.
#pragma once

#include <string>

#include "foundation/diagnostics.h"
#include "foundation/fatal_error.h"

namespace veltrox {

// Receives warnings while a run is under way (the progress window).
class WarningSink {
 public:
  virtual ~WarningSink() = default;
  virtual void addMessage(const char* text) = 0;
};

// Boxes through the window system: "ERROR" with the stop icon, "WARNING"
// with the exclamation mark, each after its beep; a warning goes to the
// current warning sink instead when there is one.
class BoxDiagnostics : public Diagnostics {
 public:
  void warning(const std::string& text) override;
  void warningNow(const std::string& text) override;
  void error(const std::string& text) override;
};

// The process's box diagnostics, handed down to every reader of a call.
Diagnostics& boxDiagnostics();

// Where warnings go while a run is under way; null outside a run.
WarningSink* currentWarningSink();
void setWarningSink(WarningSink* sink);

}  // namespace veltrox
