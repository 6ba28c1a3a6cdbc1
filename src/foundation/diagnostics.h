// Where the readers and writers below the run report what they meet: a
// warning lets the work go on, an error is shown at once and the caller
// decides what fails, a fatal error is shown and ends the current call by
// throwing FatalError. Model messages carry the model line and file
// messages the file's name and line in their text, so that what the user
// reads is the same whoever shows it.
//
// Nothing here shows a box: the run supplies the implementation that does
// (or, during a trace, puts the warnings in the progress window's list), and
// tests supply one that records.
//   void Reader::read(ModelStream& in) {
//     if (bad) in.diagnostics.warn("Bad number in line %u: '%s'", line, text);
//   }
#pragma once

#include <cstdarg>
#include <string>

#include "foundation/fatal_error.h"

// MinGW's C runtime formats with its own C99 printf; its format checks
// are those of that printf, not of the system's older one.
#ifdef __MINGW_PRINTF_FORMAT
#define VELTROX_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define VELTROX_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

namespace veltrox {

// Longest message text; longer formatted texts are cut to this length.
inline constexpr std::size_t MessageLimit = 511;

// Formats printf-style into at most MessageLimit characters.
std::string formatMessage(const char* format, ...) VELTROX_PRINTF_FORMAT(1, 2);
std::string formatMessageV(const char* format, va_list args);

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;

  // A problem the work goes on after (during a trace it joins the run's
  // error list and log).
  virtual void warning(const std::string& text) = 0;
  // A warning that is shown at once, also during a trace.
  virtual void warningNow(const std::string& text) = 0;
  // An error shown at once.
  virtual void error(const std::string& text) = 0;
  // Shows the error, then ends the call.
  [[noreturn]] void fatal(const std::string& text);

  // The same with printf-style formatting (cut to MessageLimit). error and
  // warningNow answer 0, the failure value of the callers that return them.
  void warn(const char* format, ...) VELTROX_PRINTF_FORMAT(2, 3);
  int warnNow(const char* format, ...) VELTROX_PRINTF_FORMAT(2, 3);
  int fail(const char* format, ...) VELTROX_PRINTF_FORMAT(2, 3);
  [[noreturn]] void fatalf(const char* format, ...) VELTROX_PRINTF_FORMAT(2, 3);
};

}  // namespace veltrox
