#include "run/entry_points.h"

#include "platform/binary_file_mode.h"
#include "results/microphone_table.h"
#include "results/sum.h"
#include "run/library.h"
#include "run/messages.h"
#include "run/progress_window.h"
#include "run/trace_driver.h"
#include "run/trace_run.h"
#include "settings/trace_settings.h"

namespace veltrox {

int runGuarded(const std::function<void()>& body) {
  Library& lib = library();
  // One step: of two calls started together exactly one sees 0.
  if (lib.busy.exchange(1) != 0) return 0;
  const BinaryFileMode binaryFiles;
  try {
    body();
  } catch (...) {
    // A fatal error has shown its box already; anything else ends the call
    // the same way. The run's objects were destroyed on the way out.
    library().busy = 0;
    return 0;
  }
  library().busy = 0;
  return 1;
}

int traceCall(const char* commandLine) {
  int result = 0;
  const int ran = runGuarded([&] {
    Library& lib = library();
    // An invalid switch has shown the usage text; the run goes on with the
    // settings as they now stand.
    lib.settings->parseCommandLine(commandLine ? commandLine : "", boxDiagnostics());
    // A value that would make the pyramids run for ever, or time classes
    // that cannot exist, refuses the run before anything is written.
    if (const std::string unusable = lib.settings->unusableValue(); !unusable.empty()) {
      boxDiagnostics().fail("%s: nothing is traced", unusable.c_str());
      return;
    }
    // The call traces with the settings as they stand now.
    TraceRun run(lib, *lib.settings, lib.parentWindow);
    // A model that could not be read traces nothing: that is no success.
    result = run.loaded ? 1 : 0;
    if (run.loaded && run.runEnabled) result = runTrace(run);
  });
  return ran ? result : 0;
}

int tracerCall(void* window, void* /*instance*/, const char* commandLine, int /*show*/) {
  library().parentWindow = window;
  return traceCall(commandLine);
}

int sumCall(const char* listFile) {
  int result = 0;
  const int ran = runGuarded([&] {
    Library& lib = library();
    const SumContext context{*lib.settings, *lib.microphones, boxDiagnostics(),
                             [] { pumpMessages(); }};
    result = sumResults(context, listFile ? listFile : "");
  });
  return ran ? result : 0;
}

int summerCall(void* window, void* /*instance*/, const char* listFile, int /*show*/) {
  library().parentWindow = window;
  return sumCall(listFile);
}

}  // namespace veltrox
