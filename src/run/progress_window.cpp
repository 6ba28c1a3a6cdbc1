#include "run/progress_window.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "run/library.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

int keepRunningFlag = 0;
ProgressWindow* openWindow = nullptr;

namespace id = progress_control;

// The part of a path after its directory.
std::string withoutDirectory(const std::string& path) {
  const auto slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int keepRunning() {
  return keepRunningFlag;
}
void setKeepRunning(int value) {
  keepRunningFlag = value;
}
ProgressWindow* currentProgress() {
  return openWindow;
}

std::string formatDuration(double seconds) {
  double rounded = std::floor(seconds + 0.5);
  // Out-of-range values are held at the ends of the 32-bit range rather than
  // converted with undefined results.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min()))
    rounded = std::numeric_limits<std::int32_t>::min();
  if (rounded > std::numeric_limits<std::int32_t>::max())
    rounded = std::numeric_limits<std::int32_t>::max();
  const long n = static_cast<std::int32_t>(rounded);
  char text[48];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", n / 3600, (n % 3600) / 60, n % 60);
  return text;
}

int pumpMessages() {
  WindowSystem& ws = windowSystem();
  int quit = 0;
  WindowMessage message;
  while (ws.peekMessage(message)) {
    if (message.message == MessageQuit) quit = 1;
    ws.translateMessage(message);
    ws.dispatchMessage(message);
  }
  return quit;
}

ProgressWindow::ProgressWindow(WindowHandle parent, const TraceSettings& settings)
    : settings_(settings) {
  WindowHandle owner = parent ? parent : windowSystem().activeWindow();
  dialog_ = std::make_unique<ProgressDialog>(owner);
  openWindow = this;
  setWarningSink(this);
  // Each run's block in the log starts with an empty line and the model's name.
  log_ = std::fopen(ErrorLogName, "a");
  if (log_) {
    std::fprintf(log_, "\n%s\n", settings_.ModelFile.c_str());
    std::fflush(log_);
  }
  keepRunningFlag = 1;
}

ProgressWindow::~ProgressWindow() {
  close();
}

void ProgressWindow::show() {
  if (!dialog_) return;
  const TraceSettings& s = settings_;
  dialog_->create();
  WindowSystem& ws = windowSystem();
  if (dialog_->window()) {
    ws.setWindowIcon(dialog_->window(), library().moduleInstance, ProgressIcon);
    ws.setWindowTitle(dialog_->window(), std::string(ProgressCaption) + " " + s.versionText() +
                                             " - " + withoutDirectory(s.ModelFile.str()));
  }
  dialog_->setItemInt(id::Level, s.Level);
  dialog_->setItemInt(id::History, s.History);
  dialog_->setItemDouble(id::Time, s.Time);
  dialog_->setItemDouble(id::Resolution, s.Precision);
  dialog_->setItemDouble(id::Humidity, s.Humidity);
  dialog_->setItemInt(id::Diffraction, s.Diffraction);
  dialog_->setItemInt(id::Randomize, s.RandomizeAfter);
  dialog_->setItemDouble(id::Temperature, s.Temperature);
}

void ProgressWindow::setStatus(const std::string& text) {
  if (dialog_) dialog_->setItemText(id::Status, text);
}

void ProgressWindow::addMessage(const char* text) {
  WindowSystem& ws = windowSystem();
  if (dialog_ && dialog_->created() && dialog_->window()) {
    const int index = ws.addListLine(dialog_->window(), id::Errors, text);
    if (index == 0) ws.selectListLine(dialog_->window(), id::Errors, 0);
  }
  if (log_) {
    std::fprintf(log_, "%s\n", text);
    std::fflush(log_);
  }
  ws.beep(BoxIcon::Exclamation);
}

void ProgressWindow::showSource(const std::string& path, int number, int count) {
  if (dialog_) {
    dialog_->setItemText(id::Speaker, withoutDirectory(path));
    char text[48];
    std::snprintf(text, sizeof text, "%d of %d", number, count);
    dialog_->setItemText(id::SourceNumber, text);
  }
  sourceNumber = number;
  sourceCount = count;
}

void ProgressWindow::startSource(std::int32_t pyramids) {
  if (dialog_) dialog_->setItemLong(id::Total, pyramids);
  elapsed = 0;
  pyramidCount = pyramids;
  // Start on a tick of the clock, so that the source's time is counted from
  // the moment the clock changed.
  WindowSystem& ws = windowSystem();
  const std::int64_t first = ws.tickCount();
  while (ws.tickCount() == first) {
  }
  sourceStart = first + 1;
  if (runStart == 0) runStart = sourceStart;
}

int ProgressWindow::update(std::int32_t pyramid, std::int32_t escapes, std::int32_t edges) {
  if (pyramid % 4 == 0) {
    const std::int64_t now = windowSystem().tickCount();
    const std::int64_t second = (now - sourceStart) / 1000;
    elapsed = static_cast<double>(second);
    if (!shownSecond_ || *shownSecond_ != second || pyramid == pyramidCount) {
      if (dialog_) {
        dialog_->setItemLong(id::Current, pyramid);
        if (!shownEscapes_ || *shownEscapes_ != escapes) {
          dialog_->setItemLong(id::Escapes, escapes);
          shownEscapes_ = escapes;
        }
        if (!shownEdges_ || *shownEdges_ != edges) {
          dialog_->setItemLong(id::Edges, edges);
          shownEdges_ = edges;
        }
        dialog_->setItemText(id::SourceElapsed, formatDuration(elapsed));
        dialog_->setItemText(id::SourceEstimated,
                             formatDuration(double(pyramidCount) * elapsed / double(pyramid)));
        const double runElapsed = static_cast<double>((now - runStart) / 1000);
        dialog_->setItemText(id::RunElapsed, formatDuration(runElapsed));
        const double done = double(sourceNumber - 1) * double(pyramidCount) + double(pyramid);
        dialog_->setItemText(
            id::RunEstimated,
            formatDuration(double(sourceCount) * double(pyramidCount) * runElapsed / done));
      }
      shownSecond_ = second;
    }
    if (pumpMessages()) keepRunningFlag = 0;
  }
  return keepRunningFlag == 0 ? 1 : 0;
}

void ProgressWindow::holdClocks(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  sourceStart += milliseconds;
  if (runStart != 0) runStart += milliseconds;
}

void ProgressWindow::close() {
  if (openWindow == this) {
    keepRunningFlag = 0;
    openWindow = nullptr;
  }
  if (currentWarningSink() == this) setWarningSink(nullptr);
  // The log is complete before the window goes: a signal that stopped the run
  // is handed on to the host when the last window is destroyed.
  if (log_) {
    std::fclose(log_);
    log_ = nullptr;
  }
  dialog_.reset();
}

}  // namespace veltrox
