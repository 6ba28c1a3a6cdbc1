// The four ways the library speaks to its user. fatalError, errorBox and
// warningBox show a box at once; warning joins the progress window's error
// list and the error log during a run, and is a warning box otherwise.
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

// MinGW's C runtime formats with its own C99 printf; its format checks
// are those of that printf, not of the system's older one.
#ifdef __MINGW_PRINTF_FORMAT
#define VELTROX_PRINTF_FORMAT __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#else
#define VELTROX_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif

namespace veltrox {

// Longest message text; longer formatted texts are cut to this length.
inline constexpr std::size_t MessageLimit = 511;

// Thrown by fatalError once its box has been shown. The entry points catch it
// and end the current call with failure; it never ends the host process.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& text) : std::runtime_error(text) {}
};

// Receives warnings while a run is under way (the progress window).
class WarningSink {
 public:
  virtual ~WarningSink() = default;
  virtual void addMessage(const char* text) = 0;
};

// Formats printf-style into at most MessageLimit characters.
std::string formatMessage(const char* format, ...) VELTROX_PRINTF_FORMAT;
std::string formatMessageV(const char* format, va_list args);

[[noreturn]] void fatalError(const char* format, ...) VELTROX_PRINTF_FORMAT;
int errorBox(const char* format, ...) VELTROX_PRINTF_FORMAT;
int warningBox(const char* format, ...) VELTROX_PRINTF_FORMAT;
void warning(const char* format, ...) VELTROX_PRINTF_FORMAT;
// An "ERROR" box with a text that is not formatted and not cut (the usage
// text of the command line is longer than a formatted message). Returns 0.
int showErrorText(const std::string& text);

// Where warnings go while a run is under way; null outside a run.
WarningSink* currentWarningSink();
void setWarningSink(WarningSink* sink);

}  // namespace veltrox
