#include "run/trace_run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>

#include "results/microphone_table.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox {

TraceRun::TraceRun(Library& lib, const TraceSettings& settings, WindowHandle parent)
    : lib(lib), settings(settings), model(settings.Diffraction), progress(parent, this->settings) {
  progress.show();
  progress.setStatus("Loading...");
  runEnabled = pumpMessages() ? 0 : 1;
  const std::string name = settings.ModelFile.str();
  std::error_code ec;
  // A directory opens as a stream on POSIX, but every read of it fails.
  const bool directory = std::filesystem::is_directory(name, ec);
  std::ifstream in;
  if (!directory) in.open(name);
  if (in.is_open()) {
    in.imbue(std::locale::classic());
    // A text refused at its first word (not a model at all) traces nothing.
    loaded = model.load(in, boxDiagnostics());
    lib.microphones->assign(model, TimeClasses{settings.Time, settings.Precision},
                            settings.SoundSpeed, boxDiagnostics());
    if (lib.microphones->count() >= 1) runEnabled = 1;
    if (model.sourceCount() > MaxSources) {
      boxDiagnostics().fail(
          "%s holds %u sources; at most %u can be traced, each into files of its own", name.c_str(),
          model.sourceCount(), MaxSources);
      loaded = false;
      runEnabled = 0;
    }
  } else {
    // Nothing is traced; the run still says why in its list and log.
    boxDiagnostics().warn("Can't open the model file %s: %s", name.c_str(),
                          std::strerror(directory ? EISDIR : errno));
  }
  timeMode = settings.History < 0 ? 1 : 0;
}

TraceRun::~TraceRun() {
  progress.close();
}

}  // namespace veltrox
