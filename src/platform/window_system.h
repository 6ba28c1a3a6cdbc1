// The small window-system interface that the progress window and the message
// boxes need, shaped after the Win32 calls they were designed around. The
// console implementation is the default on POSIX; tests install the recording
// one; a Windows build supplies the real functions.
#pragma once

#include <string>

namespace veltrox {

using WindowHandle = void*;

enum class BoxIcon { Stop, Exclamation, Question, Information };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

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
};

// The window system in use. Starts as the console implementation.
WindowSystem& windowSystem();
// Installs another implementation (not owned); null restores the console.
void setWindowSystem(WindowSystem* system);

}  // namespace veltrox
