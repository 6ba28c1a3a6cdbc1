#include "support/recording_window_system.h"

namespace veltrox::testing {

std::string RecordedDialog::text(int id) const {
  auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

RecordingWindowSystem::RecordingWindowSystem() : previous_(&windowSystem()) {
  setWindowSystem(this);
}

RecordingWindowSystem::~RecordingWindowSystem() {
  setWindowSystem(previous_);
}

BoxAnswer RecordingWindowSystem::messageBox(WindowHandle owner, const std::string& text,
                                            const std::string& caption, BoxIcon icon,
                                            BoxButtons buttons) {
  boxes.push_back({caption, text, icon, buttons, owner});
  clock += boxOpenFor;
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  if (answers.empty()) return BoxAnswer::No;
  BoxAnswer a = answers.front();
  answers.pop_front();
  return a;
}

RecordedDialog* RecordingWindowSystem::find(WindowHandle window) {
  for (auto& d : dialogs_) {
    if (d.get() == window && d->alive) return d.get();
  }
  return nullptr;
}

RecordedDialog* RecordingWindowSystem::dialog() {
  return dialogs_.empty() ? nullptr : dialogs_.back().get();
}

WindowHandle RecordingWindowSystem::createDialog(void*, const std::string& templateName,
                                                 WindowHandle parent, DialogProcedure procedure) {
  if (failDialogs) return nullptr;
  auto d = std::make_unique<RecordedDialog>();
  d->templateName = templateName;
  d->parent = parent;
  d->procedure = procedure;
  WindowHandle handle = d.get();
  dialogs_.push_back(std::move(d));
  lastDialog_ = handle;
  if (procedure) procedure(handle, MessageInitDialog, 0, 0);
  return handle;
}

void RecordingWindowSystem::destroyWindow(WindowHandle window) {
  if (RecordedDialog* d = find(window)) d->alive = false;
}

void RecordingWindowSystem::setItemText(WindowHandle window, int id, const std::string& text) {
  RecordedDialog* d = find(window);
  if (!d) return;
  d->texts[id] = text;
  writes.push_back({id, text});
  if (onWrite) onWrite(id, text);
}

std::string RecordingWindowSystem::itemText(WindowHandle window, int id, std::size_t limit) {
  RecordedDialog* d = find(window);
  return d ? d->text(id).substr(0, limit) : std::string();
}

int RecordingWindowSystem::addListLine(WindowHandle window, int, const std::string& line) {
  RecordedDialog* d = find(window);
  if (!d) return -1;
  auto at = d->list.begin();
  while (at != d->list.end() && *at <= line) ++at;
  const int index = static_cast<int>(at - d->list.begin());
  d->list.insert(at, line);
  if (d->selected >= index) ++d->selected;
  return index;
}

void RecordingWindowSystem::selectListLine(WindowHandle window, int, int index) {
  if (RecordedDialog* d = find(window)) d->selected = index;
}

void RecordingWindowSystem::setWindowTitle(WindowHandle window, const std::string& title) {
  if (RecordedDialog* d = find(window)) d->title = title;
}

void RecordingWindowSystem::setWindowIcon(WindowHandle window, void*, const std::string& iconName) {
  if (RecordedDialog* d = find(window)) d->icon = iconName;
}

void RecordingWindowSystem::bringToTop(WindowHandle window) {
  if (RecordedDialog* d = find(window)) ++d->broughtToTop;
}

bool RecordingWindowSystem::peekMessage(WindowMessage& message) {
  if (queue_.empty()) {
    ++pumps;
    return false;
  }
  message = queue_.front();
  queue_.pop_front();
  if (message.message == MessageQuit) ++quitsTaken;
  return true;
}

void RecordingWindowSystem::translateMessage(const WindowMessage& message) {
  if (message.message == MessageKeyDown) {
    queue_.push_back({message.window, MessageChar, message.first, message.second});
  }
}

void RecordingWindowSystem::dispatchMessage(const WindowMessage& message) {
  if (RecordedDialog* d = find(message.window)) {
    if (d->procedure) d->procedure(message.window, message.message, message.first, message.second);
    return;
  }
  if (message.window == &actionWindow_ && message.message == MessageUser) {
    auto* action = reinterpret_cast<std::function<void()>*>(message.second);
    (*action)();
  }
}

void RecordingWindowSystem::postMessage(const WindowMessage& message) {
  queue_.push_back(message);
}

void RecordingWindowSystem::postQuitMessage(int exitCode) {
  queue_.push_back({nullptr, MessageQuit, static_cast<std::uintptr_t>(exitCode), 0});
}

std::int64_t RecordingWindowSystem::tickCount() {
  const std::int64_t now = clock;
  clock += clockStep;
  return now;
}

void RecordingWindowSystem::press(int command) {
  queue_.push_back({lastDialog_, MessageCommand, static_cast<std::uintptr_t>(command), 0});
}

void RecordingWindowSystem::post(std::function<void()> action) {
  actions_.push_back(std::make_unique<std::function<void()>>(std::move(action)));
  queue_.push_back(
      {&actionWindow_, MessageUser, 0, reinterpret_cast<std::intptr_t>(actions_.back().get())});
}

}  // namespace veltrox::testing
