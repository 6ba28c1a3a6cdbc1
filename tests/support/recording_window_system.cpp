#include "support/recording_window_system.h"

namespace veltrox::testing {

RecordingWindowSystem::RecordingWindowSystem() : previous_(&windowSystem()) { setWindowSystem(this); }

RecordingWindowSystem::~RecordingWindowSystem() { setWindowSystem(previous_); }

BoxAnswer RecordingWindowSystem::messageBox(WindowHandle, const std::string& text,
                                            const std::string& caption, BoxIcon icon,
                                            BoxButtons buttons) {
  boxes.push_back({caption, text, icon, buttons});
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  if (answers.empty()) return BoxAnswer::No;
  BoxAnswer a = answers.front();
  answers.pop_front();
  return a;
}

}  // namespace veltrox::testing
