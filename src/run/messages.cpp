#include "run/messages.h"

#include <new>

#include "platform/window_system.h"

namespace veltrox {

namespace {

WarningSink* sink = nullptr;

void showBox(const std::string& text, const char* caption, BoxIcon icon) {
  WindowSystem& ws = windowSystem();
  ws.beep(icon);
  ws.messageBox(ws.focusWindow(), text, caption, icon, BoxButtons::Ok);
}

}  // namespace

void BoxDiagnostics::warning(const std::string& text) {
  if (sink) {
    sink->addMessage(text.c_str());
    return;
  }
  showBox(text, "WARNING", BoxIcon::Exclamation);
}

void BoxDiagnostics::warningNow(const std::string& text) {
  showBox(text, "WARNING", BoxIcon::Exclamation);
}

void BoxDiagnostics::error(const std::string& text) {
  showBox(text, "ERROR", BoxIcon::Stop);
}

Diagnostics& boxDiagnostics() {
  // Stateless but for the sink above: one object serves every call. Made in
  // storage of its own and never destroyed, so that a detach at the
  // process's end may still report, and nothing is left on the heap when the
  // library is unloaded.
  alignas(BoxDiagnostics) static unsigned char storage[sizeof(BoxDiagnostics)];
  static BoxDiagnostics* const boxes = new (storage) BoxDiagnostics;
  return *boxes;
}

WarningSink* currentWarningSink() {
  return sink;
}
void setWarningSink(WarningSink* s) {
  sink = s;
}

}  // namespace veltrox
