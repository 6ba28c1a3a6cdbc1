// The POSIX console as a window system: boxes become lines on standard error.
#pragma once

#include "platform/window_system.h"

namespace veltrox {

class ConsoleWindowSystem : public WindowSystem {
 public:
  BoxAnswer messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                       BoxIcon icon, BoxButtons buttons) override;
  void beep(BoxIcon icon) override;
  WindowHandle focusWindow() override { return nullptr; }
  WindowHandle activeWindow() override { return nullptr; }
};

}  // namespace veltrox
