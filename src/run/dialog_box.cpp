#include "run/dialog_box.h"

#include <cstdio>

#include "run/library.h"

namespace veltrox {

namespace {

DialogBox* current = nullptr;

// Registered with the system for every dialog; only one is active at a time.
int sharedDialogProcedure(WindowHandle window, unsigned message, std::uintptr_t first,
                          std::intptr_t second) {
  return current ? current->dialogProc(window, message, first, second) : 0;
}

// Longest control text that onOk reads back.
constexpr std::size_t ReadBackLimit = 79;

}  // namespace

DialogBox* currentDialog() {
  return current;
}

DialogBox::DialogBox(WindowHandle parent, std::string templateName)
    : window_(parent), templateName_(std::move(templateName)) {}

DialogBox::~DialogBox() = default;

int DialogBox::onInitDialog() {
  WindowSystem& ws = windowSystem();
  for (std::size_t id = itemTexts_.size(); id-- > 1;) {
    if (itemTexts_[id]) ws.setItemText(window_, static_cast<int>(id), *itemTexts_[id]);
  }
  ws.bringToTop(window_);
  return 1;
}

int DialogBox::onCommand(int command) {
  if (command == CommandOk) return onOk();
  if (command == CommandCancel) return onCancel();
  return 0;
}

int DialogBox::onOk() {
  WindowSystem& ws = windowSystem();
  for (std::size_t id = itemTexts_.size(); id-- > 101;) {
    itemTexts_[id] =
        std::make_unique<std::string>(ws.itemText(window_, static_cast<int>(id), ReadBackLimit));
  }
  close();
  return 1;
}

int DialogBox::onCancel() {
  close();
  return 1;
}

void DialogBox::close() {}

int DialogBox::dialogProc(WindowHandle window, unsigned message, std::uintptr_t first,
                          std::intptr_t /*second*/) {
  if (message == MessageInitDialog) {
    window_ = window;
    return onInitDialog();
  }
  if (message == MessageCommand) return onCommand(static_cast<int>(first & 0xffff));
  return 0;
}

void DialogBox::setItemText(int id, const std::string& text) {
  if (id < 0) return;
  if (created_) {
    windowSystem().setItemText(window_, id, text);
    return;
  }
  const auto slot = static_cast<std::size_t>(id);
  if (slot >= itemTexts_.size()) itemTexts_.resize(slot * 3 / 2 + 1);
  itemTexts_[slot] = std::make_unique<std::string>(text);
}

void DialogBox::setItemInt(int id, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  setItemText(id, text);
}

void DialogBox::setItemLong(int id, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  setItemText(id, text);
}

void DialogBox::setItemDouble(int id, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lg", value);
  setItemText(id, text);
}

const std::string* DialogBox::storedText(int id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= itemTexts_.size()) return nullptr;
  return itemTexts_[static_cast<std::size_t>(id)].get();
}

ModelessDialog::~ModelessDialog() {
  if (created_) ModelessDialog::close();
}

void ModelessDialog::create() {
  current = this;
  created_ = true;
  window_ = windowSystem().createDialog(library().moduleInstance, templateName_, window_,
                                        sharedDialogProcedure);
}

void ModelessDialog::close() {
  if (window_ && created_) windowSystem().destroyWindow(window_);
  if (current == this) current = nullptr;
  window_ = nullptr;
  created_ = false;
}

}  // namespace veltrox
