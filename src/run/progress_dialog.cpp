#include "run/progress_dialog.h"

#include "run/progress_window.h"

namespace veltrox {

int ProgressDialog::onCancel() {
  WindowSystem& ws = windowSystem();
  ws.beep(BoxIcon::Question);
  const BoxAnswer answer = ws.messageBox(ws.focusWindow(), CancelQuestion, ProgressCaption,
                                         BoxIcon::Question, BoxButtons::YesNo);
  if (answer == BoxAnswer::Yes) {
    setKeepRunning(0);
    close();
  }
  return 1;
}

}  // namespace veltrox
