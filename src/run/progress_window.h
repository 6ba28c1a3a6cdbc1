// The run's progress window: the parameters of the run, the current source,
// pyramids done, elapsed and estimated times, escapes and edges, a status
// line and the list of problems met. It opens the error log "veltrox.err"
// and receives the run's warnings while it is open, and holds the flag by
// which a cancel reaches the trace driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_system.h"
#include "run/messages.h"
#include "run/progress_dialog.h"

namespace veltrox {

class TraceSettings;

// Control ids of the progress template.
namespace progress_control {
inline constexpr int Current = 101;
inline constexpr int Total = 102;
inline constexpr int Escapes = 103;
inline constexpr int Edges = 104;
inline constexpr int SourceElapsed = 105;
inline constexpr int SourceEstimated = 106;
inline constexpr int Speaker = 107;
inline constexpr int SourceNumber = 108;
inline constexpr int Status = 109;
inline constexpr int Errors = 110;
inline constexpr int RunElapsed = 111;
inline constexpr int RunEstimated = 112;
inline constexpr int Level = 113;
inline constexpr int History = 114;
inline constexpr int Time = 115;
inline constexpr int Resolution = 116;
inline constexpr int Humidity = 117;
inline constexpr int Diffraction = 118;
inline constexpr int Randomize = 119;
inline constexpr int Temperature = 120;
}  // namespace progress_control

inline constexpr const char* ErrorLogName = "veltrox.err";

class ProgressWindow : public WarningSink {
 public:
  // Makes the dialog object (not yet its window), opens the error log with
  // the model file name, and becomes the receiver of warnings. It shows the
  // settings of the run, which outlive it.
  ProgressWindow(WindowHandle parent, const TraceSettings& settings);
  ~ProgressWindow() override;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void show();
  void setStatus(const std::string& text);
  void addMessage(const char* text) override;
  void showSource(const std::string& path, int number, int count);
  void startSource(std::int32_t pyramids);
  // Called after each pyramid; 1 when the run must stop.
  int update(std::int32_t pyramid, std::int32_t escapes, std::int32_t edges);
  // Leaves the milliseconds out of the source's and the run's elapsed times
  // (the clocks stood still while the Cancel question was open).
  void holdClocks(std::int64_t milliseconds);
  void close();

  // Whole seconds spent on the current source, as last computed by update.
  double elapsed = 0;
  std::int32_t pyramidCount = 0;
  std::int64_t sourceStart = 0;
  std::int64_t runStart = 0;
  std::int32_t sourceNumber = 0;
  std::int32_t sourceCount = 0;

  ProgressDialog* dialog() { return dialog_.get(); }
  bool logOpen() const { return log_ != nullptr; }

 private:
  const TraceSettings& settings_;
  std::unique_ptr<ProgressDialog> dialog_;
  std::optional<std::int32_t> shownEscapes_;
  std::optional<std::int32_t> shownEdges_;
  std::optional<std::int64_t> shownSecond_;
  std::FILE* log_ = nullptr;
};

// "hh:mm:ss" of a number of seconds rounded to the nearest second (halves
// up); the hours are not limited to two digits.
std::string formatDuration(double seconds);

// Removes and dispatches every waiting message of the thread; 1 when a quit
// message was among them.
int pumpMessages();

// The flag by which a cancel stops the run; 1 while a progress window is
// open and nobody asked to stop.
int keepRunning();
void setKeepRunning(int value);
// The open progress window, or null.
ProgressWindow* currentProgress();

}  // namespace veltrox
