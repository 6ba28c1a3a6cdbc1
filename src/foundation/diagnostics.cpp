#include "foundation/diagnostics.h"

#include <cstdio>

namespace veltrox {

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

void Diagnostics::fatal(const std::string& text) {
  error(text);
  throw FatalError(text);
}

void Diagnostics::warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  warning(text);
}

int Diagnostics::warnNow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  warningNow(text);
  return 0;
}

int Diagnostics::fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  error(text);
  return 0;
}

void Diagnostics::fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  fatal(text);
}

}  // namespace veltrox
