// The small window-system interface that the progress window and the message
// boxes need, shaped after the Win32 calls they were designed around. The
// console implementation is the default on POSIX; tests install the recording
// one; a Windows build supplies the real functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace veltrox {

using WindowHandle = void*;

enum class BoxIcon { Stop, Exclamation, Question, Information };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

// Message numbers, the same values as the Win32 ones so that a Windows build
// can pass them through unchanged.
inline constexpr unsigned MessageClose = 0x0010;
inline constexpr unsigned MessageQuit = 0x0012;
inline constexpr unsigned MessageKeyDown = 0x0100;
inline constexpr unsigned MessageChar = 0x0102;
inline constexpr unsigned MessageInitDialog = 0x0110;
inline constexpr unsigned MessageCommand = 0x0111;
// First number free for a host's own messages.
inline constexpr unsigned MessageUser = 0x0400;

// Command numbers of the standard buttons.
inline constexpr int CommandOk = 1;
inline constexpr int CommandCancel = 2;

struct WindowMessage {
  WindowHandle window = nullptr;
  unsigned message = 0;
  std::uintptr_t first = 0;
  std::intptr_t second = 0;
};

// The procedure that receives a dialog's messages; nonzero when handled.
using DialogProcedure = int (*)(WindowHandle window, unsigned message, std::uintptr_t first,
                                std::intptr_t second);

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Shows a modal box and waits for the answer. `owner` may be null.
  virtual BoxAnswer messageBox(WindowHandle owner, const std::string& text,
                               const std::string& caption, BoxIcon icon, BoxButtons buttons) = 0;
  // The system sound that goes with an icon.
  virtual void beep(BoxIcon icon) = 0;
  // The window that holds the keyboard focus, or null.
  virtual WindowHandle focusWindow() = 0;
  // The active window of the thread, or null.
  virtual WindowHandle activeWindow() = 0;

  // Creates a modeless dialog from the named template of the module. The
  // procedure receives MessageInitDialog before this returns. Null when the
  // dialog cannot be created.
  virtual WindowHandle createDialog(void* module, const std::string& templateName,
                                    WindowHandle parent, DialogProcedure procedure) = 0;
  virtual void destroyWindow(WindowHandle window) = 0;
  // Text of a dialog control, by id.
  virtual void setItemText(WindowHandle dialog, int id, const std::string& text) = 0;
  // At most `limit` characters of a control's text.
  virtual std::string itemText(WindowHandle dialog, int id, std::size_t limit) = 0;
  // Adds a line to a sorted list control; returns the index it landed at.
  virtual int addListLine(WindowHandle dialog, int id, const std::string& line) = 0;
  virtual void selectListLine(WindowHandle dialog, int id, int index) = 0;
  virtual void setWindowTitle(WindowHandle window, const std::string& title) = 0;
  // Sets the large icon from the named icon resource of the module.
  virtual void setWindowIcon(WindowHandle window, void* module, const std::string& iconName) = 0;
  virtual void bringToTop(WindowHandle window) = 0;

  // Removes the next waiting message of the calling thread, if any.
  virtual bool peekMessage(WindowMessage& message) = 0;
  // Turns keyboard input into character messages (posted for a later peek).
  virtual void translateMessage(const WindowMessage& message) = 0;
  // Delivers a message to its window's procedure.
  virtual void dispatchMessage(const WindowMessage& message) = 0;
  virtual void postMessage(const WindowMessage& message) = 0;
  virtual void postQuitMessage(int exitCode) = 0;

  // Milliseconds of elapsed time since the process started.
  virtual std::int64_t tickCount() = 0;
};

// The window system in use. Starts as the console implementation.
WindowSystem& windowSystem();

// Set as soon as a signal asks a run to end (SIGTERM, or Ctrl-C without a
// terminal), before any pump has taken it, and cleared when the next run
// installs its handlers: loops that go on long between two pumps, such as a
// pyramid of a huge History traced on a worker, read it to end early.
const std::atomic<bool>& quitSignalled();
// Installs another implementation (not owned); null restores the console.
void setWindowSystem(WindowSystem* system);

}  // namespace veltrox
