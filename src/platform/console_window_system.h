// The POSIX console as a window system: boxes become lines on standard error,
// the progress dialog a panel redrawn in place on a terminal (or occasional
// plain lines when standard error is a file or a pipe), and Ctrl-C and
// SIGTERM become the Cancel button or a quit message.
#pragma once

#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace veltrox {

class ConsoleWindowSystem : public WindowSystem {
 public:
  enum class Terminal { Detect, Yes, No };
  struct Options {
    std::FILE* output = stderr;
    int inputFd = 0;
    // Whether output and input are a terminal; Detect asks isatty.
    Terminal terminal = Terminal::Detect;
    // Least time between two plain progress lines.
    std::int64_t plainInterval = 5000;
  };

  ConsoleWindowSystem();
  explicit ConsoleWindowSystem(const Options& options);
  ~ConsoleWindowSystem() override;
  ConsoleWindowSystem(const ConsoleWindowSystem&) = delete;
  ConsoleWindowSystem& operator=(const ConsoleWindowSystem&) = delete;

  BoxAnswer messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                       BoxIcon icon, BoxButtons buttons) override;
  void beep(BoxIcon icon) override;
  WindowHandle focusWindow() override { return nullptr; }
  WindowHandle activeWindow() override { return nullptr; }

  WindowHandle createDialog(void* module, const std::string& templateName, WindowHandle parent,
                            DialogProcedure procedure) override;
  void destroyWindow(WindowHandle window) override;
  void setItemText(WindowHandle dialog, int id, const std::string& text) override;
  std::string itemText(WindowHandle dialog, int id, std::size_t limit) override;
  int addListLine(WindowHandle dialog, int id, const std::string& line) override;
  void selectListLine(WindowHandle dialog, int id, int index) override;
  void setWindowTitle(WindowHandle window, const std::string& title) override;
  void setWindowIcon(WindowHandle, void*, const std::string&) override {}
  void bringToTop(WindowHandle) override {}

  bool peekMessage(WindowMessage& message) override;
  void translateMessage(const WindowMessage& message) override;
  void dispatchMessage(const WindowMessage& message) override;
  void postMessage(const WindowMessage& message) override;
  void postQuitMessage(int exitCode) override;

  std::int64_t tickCount() override;

  // The lines of the panel as they would be drawn now (empty without a dialog).
  std::vector<std::string> panelLines() const;

 private:
  struct Dialog {
    DialogProcedure procedure = nullptr;
    std::map<int, std::string> texts;
    std::vector<std::string> list;
    int selected = -1;
    std::string title;
    // Writes of the pyramid count, and how many of them a plain line has
    // reported (or a new source has made stale).
    long refreshes = 0;
    long refreshesPrinted = 0;
  };

  Dialog* find(WindowHandle window) const;
  bool terminal() const;
  bool interactive() const;
  void takeSignals();
  void draw();
  void erasePanel();
  void printPlainProgress(Dialog& dialog);
  void installHandlers();
  void restoreHandlers();
  // Whether the handler that was in place before the run is the host's own.
  bool catchesInterrupts() const;
  bool askYesNo();

  Options options_;
  std::map<WindowHandle, std::unique_ptr<Dialog>> dialogs_;
  std::deque<WindowMessage> queue_;
  // A quit that came from a signal stays in force: every pump sees it once,
  // so that the progress window's update learns of it whichever pump took it.
  bool stickyQuit_ = false;
  bool quitGivenThisPump_ = false;
  int pendingSignal_ = 0;
  // The cancel question asked for a Ctrl-C, and whether it was answered Yes.
  bool cancelAsked_ = false;
  bool confirmedInterrupt_ = false;
  bool dirty_ = false;
  int drawnLines_ = 0;
  std::int64_t lastPlainLine_ = -1;
  bool handlersInstalled_ = false;
#ifdef _WIN32
  // The Windows C runtime has signal() only.
  using SignalHandler = void (*)(int);
  SignalHandler previousInt_ = nullptr;
  SignalHandler previousTerm_ = nullptr;
#else
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
#endif
};

}  // namespace veltrox
