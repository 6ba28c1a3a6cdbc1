// The [Version] block. The build date and time are the compiler's, fixed
// when this file is compiled (gcc takes them from SOURCE_DATE_EPOCH when it
// is set, for reproducible builds).
#include <ostream>

#include "settings/trace_settings.h"

namespace veltrox {

namespace {

#if defined(_WIN32)
constexpr const char* Platform = "Win32";
#elif defined(__linux__)
constexpr const char* Platform = "Linux";
#else
constexpr const char* Platform = "Unix";
#endif

// "Oct  7 1999": the day right-aligned in two characters.
constexpr const char* BuildDate = __DATE__;
// "19:07:26".
constexpr const char* BuildTime = __TIME__;

}  // namespace

void TraceSettings::writeVersion(std::ostream& out) const {
  out << "[Version]\n" << std::flush;
  out << "Program = "
      << "Veltrox Trace"
      << " for " << Platform << "\n"
      << std::flush;
  out << "Version = " << versionText() << "\n" << std::flush;
  out << "Author  = L. Ombrena\n";
  out << "Date    = " << BuildDate << "\n" << std::flush;
  out << "Time    = " << BuildTime << "\n" << std::flush;
  out << "\n" << std::flush;
}

}  // namespace veltrox
