// The progress box of a run: a modeless dialog whose Cancel button asks
// before it stops the calculation.
#pragma once

#include "run/dialog_box.h"

namespace veltrox {

inline constexpr const char* ProgressTemplate = "StatusBox";
inline constexpr const char* ProgressIcon = "VTRACE";
inline constexpr const char* CancelQuestion = "Really want to cancel the calculation?";
inline constexpr const char* ProgressCaption = "Veltrox Trace";

class ProgressDialog : public ModelessDialog {
 public:
  explicit ProgressDialog(WindowHandle parent) : ModelessDialog(parent, ProgressTemplate) {}

  // Yes stops the run (through keepRunning) and removes the window at once;
  // No changes nothing.
  int onCancel() override;
};

}  // namespace veltrox
