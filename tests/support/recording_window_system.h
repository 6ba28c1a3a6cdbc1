// A window system for tests: records every box shown and answers questions
// from a script (No when the script is empty).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace veltrox::testing {

struct RecordedBox {
  std::string caption;
  std::string text;
  BoxIcon icon;
  BoxButtons buttons;
};

class RecordingWindowSystem : public WindowSystem {
 public:
  RecordingWindowSystem();
  ~RecordingWindowSystem() override;

  BoxAnswer messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                       BoxIcon icon, BoxButtons buttons) override;
  void beep(BoxIcon icon) override { beeps.push_back(icon); }
  WindowHandle focusWindow() override { return nullptr; }
  WindowHandle activeWindow() override { return nullptr; }

  std::vector<RecordedBox> boxes;
  std::vector<BoxIcon> beeps;
  std::deque<BoxAnswer> answers;

 private:
  WindowSystem* previous_;
};

}  // namespace veltrox::testing
