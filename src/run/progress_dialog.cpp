#include "run/progress_dialog.h"

#include "run/progress_window.h"

namespace veltrox {

int ProgressDialog::onCancel() {
  WindowSystem& ws = windowSystem();
  ws.beep(BoxIcon::Question);
  const std::int64_t asked = ws.tickCount();
  const BoxAnswer answer = ws.messageBox(ws.focusWindow(), CancelQuestion, ProgressCaption,
                                         BoxIcon::Question, BoxButtons::YesNo);
  if (answer == BoxAnswer::Yes) {
    setKeepRunning(0);
    close();
  } else if (ProgressWindow* progress = currentProgress()) {
    // The run waited for the answer: that time is nobody's tracing, and
    // counting it would inflate the elapsed times and every estimate.
    progress->holdClocks(ws.tickCount() - asked);
  }
  return 1;
}

}  // namespace veltrox
