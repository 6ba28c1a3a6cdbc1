// A window system for tests: records every box shown and answers questions
// from a script (No when the script is empty); keeps every dialog's control
// texts, list lines and title; queues posted messages and lets a test run
// code from a dispatched message (as a host window would); and has a clock
// that the test sets.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace veltrox::testing {

struct RecordedBox {
  std::string caption;
  std::string text;
  BoxIcon icon;
  BoxButtons buttons;
  WindowHandle owner = nullptr;
};

struct RecordedDialog {
  std::string templateName;
  WindowHandle parent = nullptr;
  DialogProcedure procedure = nullptr;
  std::map<int, std::string> texts;
  std::vector<std::string> list;
  int selected = -1;
  std::string title;
  std::string icon;
  int broughtToTop = 0;
  bool alive = true;

  std::string text(int id) const;
};

struct TextWrite {
  int id;
  std::string text;
};

class RecordingWindowSystem : public WindowSystem {
 public:
  RecordingWindowSystem();
  ~RecordingWindowSystem() override;

  BoxAnswer messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                       BoxIcon icon, BoxButtons buttons) override;
  void beep(BoxIcon icon) override { beeps.push_back(icon); }
  WindowHandle focusWindow() override { return focus; }
  WindowHandle activeWindow() override { return active; }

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

  // The most recent dialog (alive or destroyed); null before the first.
  RecordedDialog* dialog();
  WindowHandle dialogHandle() const { return lastDialog_; }
  // Presses a button of the most recent dialog: posts its command.
  void press(int command);
  // Posts a message whose dispatch runs `action`, as a host window's
  // procedure would run it.
  void post(std::function<void()> action);

  std::vector<RecordedBox> boxes;
  std::vector<BoxIcon> beeps;
  std::deque<BoxAnswer> answers;
  // Every control write of a live dialog, in order.
  std::vector<TextWrite> writes;
  // Called after each control write (a test posts messages from here).
  std::function<void(int id, const std::string& text)> onWrite;
  // Pumps that found the queue empty, i.e. the number of completed pumps.
  int pumps = 0;
  // Quit messages removed from the queue.
  int quitsTaken = 0;
  // Each clock reading returns `clock` and then advances it by `clockStep`.
  std::int64_t clock = 1000;
  std::int64_t clockStep = 1;
  // How long, on the clock, each box stays open before it is answered.
  std::int64_t boxOpenFor = 0;
  bool failDialogs = false;
  WindowHandle focus = nullptr;
  WindowHandle active = nullptr;

 private:
  RecordedDialog* find(WindowHandle window);

  WindowSystem* previous_;
  std::vector<std::unique_ptr<RecordedDialog>> dialogs_;
  WindowHandle lastDialog_ = nullptr;
  std::deque<WindowMessage> queue_;
  std::vector<std::unique_ptr<std::function<void()>>> actions_;
  int actionWindow_ = 0;
};

}  // namespace veltrox::testing
