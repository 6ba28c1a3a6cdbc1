// The window system of the Windows build: the real Win32 dialogs, message
// boxes, sounds and message queue of the calling thread.
#pragma once

#include <map>
#include <string>

#include "platform/pump_throttle.h"
#include "platform/window_system.h"

namespace veltrox {

class Win32WindowSystem : public WindowSystem {
 public:
  Win32WindowSystem();

  BoxAnswer messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                       BoxIcon icon, BoxButtons buttons) override;
  void beep(BoxIcon icon) override;
  WindowHandle focusWindow() override;
  WindowHandle activeWindow() override;

  WindowHandle createDialog(void* module, const std::string& templateName, WindowHandle parent,
                            DialogProcedure procedure) override;
  void destroyWindow(WindowHandle window) override;
  void setItemText(WindowHandle dialog, int id, const std::string& text) override;
  std::string itemText(WindowHandle dialog, int id, std::size_t limit) override;
  int addListLine(WindowHandle dialog, int id, const std::string& line) override;
  void selectListLine(WindowHandle dialog, int id, int index) override;
  void setWindowTitle(WindowHandle window, const std::string& title) override;
  void setWindowIcon(WindowHandle window, void* module, const std::string& iconName) override;
  void bringToTop(WindowHandle window) override;

  bool peekMessage(WindowMessage& message) override;
  void translateMessage(const WindowMessage& message) override;
  void dispatchMessage(const WindowMessage& message) override;
  void postMessage(const WindowMessage& message) override;
  void postQuitMessage(int exitCode) override;

  std::int64_t tickCount() override;

  // The procedure of a dialog window, or null (for the system's dialog
  // procedure thunk).
  DialogProcedure procedureOf(WindowHandle window) const;
  // Called by the thunk when a dialog receives its initialisation message.
  DialogProcedure adopt(WindowHandle window);

 private:
  std::map<WindowHandle, DialogProcedure> procedures_;
  // A quit message taken from the queue while a dialog of the library is
  // open stays in force: every later pump sees it once, so that the
  // progress window's update learns of it whichever pump took it (the
  // reflection loop pumps far more often). When the last dialog goes, the
  // quit is posted again for the host's own message loop.
  bool stickyQuit_ = false;
  bool quitGivenThisPump_ = false;
  std::uintptr_t quitCode_ = 0;
  // The procedure of the dialog being created, until its window receives
  // the initialisation message.
  DialogProcedure pending_ = nullptr;
  std::int64_t start_ = 0;
  PumpThrottle throttle_;
};

// The one instance of the Windows build.
Win32WindowSystem& win32WindowSystem();

// The module that holds the library's resources: the given handle, or the
// module this code was linked into when none is given.
void* resourceModule(void* module);

// True when the environment variable VELTROX_CONSOLE asks for the console
// layer (set, not empty and not "0"): unattended runs show no window and no
// box waits for a click.
bool consoleRequested();

}  // namespace veltrox
