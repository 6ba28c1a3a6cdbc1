#include "run/messages.h"

#include <cstdio>
#include <vector>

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

std::string formatMessageV(const char* format, va_list args) {
  char buffer[MessageLimit + 1];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // vsnprintf cuts safely; a longer text keeps its first 511 characters.
  return std::string(buffer);
}

std::string formatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatMessageV(format, args);
  va_end(args);
  return text;
}

void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  showBox(text, "ERROR", BoxIcon::Stop);
  throw FatalError(text);
}

int errorBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  showBox(text, "ERROR", BoxIcon::Stop);
  return 0;
}

int showErrorText(const std::string& text) {
  showBox(text, "ERROR", BoxIcon::Stop);
  return 0;
}

int warningBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  showBox(text, "WARNING", BoxIcon::Exclamation);
  return 0;
}

void warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  if (sink) {
    sink->addMessage(text.c_str());
    return;
  }
  showBox(text, "WARNING", BoxIcon::Exclamation);
}

WarningSink* currentWarningSink() {
  return sink;
}
void setWarningSink(WarningSink* s) {
  sink = s;
}

}  // namespace veltrox
