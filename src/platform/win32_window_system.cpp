#include "platform/win32_window_system.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace veltrox {

namespace {

HWND hwnd(WindowHandle window) {
  return static_cast<HWND>(window);
}

UINT iconStyle(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Stop:
      return MB_ICONHAND;
    case BoxIcon::Exclamation:
      return MB_ICONEXCLAMATION;
    case BoxIcon::Question:
      return MB_ICONQUESTION;
    case BoxIcon::Information:
      break;
  }
  return MB_ICONASTERISK;
}

// The system's dialog procedure for every dialog of the library: it hands
// each message to the procedure that the dialog was created with.
INT_PTR CALLBACK dialogThunk(HWND window, UINT message, WPARAM first, LPARAM second) {
  Win32WindowSystem& system = win32WindowSystem();
  DialogProcedure procedure =
      message == WM_INITDIALOG ? system.adopt(window) : system.procedureOf(window);
  if (!procedure) return FALSE;
  return procedure(window, message, static_cast<std::uintptr_t>(first),
                   static_cast<std::intptr_t>(second));
}

MSG toMsg(const WindowMessage& message) {
  MSG msg{};
  msg.hwnd = hwnd(message.window);
  msg.message = message.message;
  msg.wParam = static_cast<WPARAM>(message.first);
  msg.lParam = static_cast<LPARAM>(message.second);
  msg.time = GetMessageTime();
  const DWORD position = GetMessagePos();
  msg.pt.x = static_cast<short>(LOWORD(position));
  msg.pt.y = static_cast<short>(HIWORD(position));
  return msg;
}

std::int64_t milliseconds() {
  using namespace std::chrono;
  return duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Win32WindowSystem& win32WindowSystem() {
  static Win32WindowSystem system;
  return system;
}

void* resourceModule(void* module) {
  if (module) return module;
  HMODULE self = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&resourceModule), &self);
  return self;
}

bool consoleRequested() {
  const char* value = std::getenv("VELTROX_CONSOLE");
  return value && *value && std::strcmp(value, "0") != 0;
}

Win32WindowSystem::Win32WindowSystem() : start_(milliseconds()) {}

BoxAnswer Win32WindowSystem::messageBox(WindowHandle owner, const std::string& text,
                                        const std::string& caption, BoxIcon icon,
                                        BoxButtons buttons) {
  const UINT style = iconStyle(icon) | (buttons == BoxButtons::YesNo ? MB_YESNO : MB_OK);
  const int answer = MessageBoxA(hwnd(owner), text.c_str(), caption.c_str(), style);
  if (answer == IDYES) return BoxAnswer::Yes;
  if (answer == IDNO) return BoxAnswer::No;
  // A Yes/No box that could not be shown counts as No: nothing is stopped
  // that the user did not confirm.
  return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

void Win32WindowSystem::beep(BoxIcon icon) {
  MessageBeep(iconStyle(icon));
}

WindowHandle Win32WindowSystem::focusWindow() {
  return GetFocus();
}

WindowHandle Win32WindowSystem::activeWindow() {
  return GetActiveWindow();
}

WindowHandle Win32WindowSystem::createDialog(void* module, const std::string& templateName,
                                             WindowHandle parent, DialogProcedure procedure) {
  pending_ = procedure;
  HWND window = CreateDialogParamA(static_cast<HINSTANCE>(resourceModule(module)),
                                   templateName.c_str(), hwnd(parent), dialogThunk, 0);
  pending_ = nullptr;
  return window;
}

DialogProcedure Win32WindowSystem::adopt(WindowHandle window) {
  if (pending_) procedures_[window] = pending_;
  return procedureOf(window);
}

DialogProcedure Win32WindowSystem::procedureOf(WindowHandle window) const {
  const auto it = procedures_.find(window);
  return it == procedures_.end() ? nullptr : it->second;
}

void Win32WindowSystem::destroyWindow(WindowHandle window) {
  procedures_.erase(window);
  DestroyWindow(hwnd(window));
  if (procedures_.empty() && stickyQuit_) {
    stickyQuit_ = false;
    quitGivenThisPump_ = false;
    PostQuitMessage(static_cast<int>(quitCode_));
  }
}

void Win32WindowSystem::setItemText(WindowHandle dialog, int id, const std::string& text) {
  SetDlgItemTextA(hwnd(dialog), id, text.c_str());
}

std::string Win32WindowSystem::itemText(WindowHandle dialog, int id, std::size_t limit) {
  std::vector<char> buffer(limit + 1, '\0');
  const UINT n = GetDlgItemTextA(hwnd(dialog), id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), n);
}

int Win32WindowSystem::addListLine(WindowHandle dialog, int id, const std::string& line) {
  return static_cast<int>(SendDlgItemMessageA(hwnd(dialog), id, LB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(line.c_str())));
}

void Win32WindowSystem::selectListLine(WindowHandle dialog, int id, int index) {
  SendDlgItemMessageA(hwnd(dialog), id, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32WindowSystem::setWindowTitle(WindowHandle window, const std::string& title) {
  SetWindowTextA(hwnd(window), title.c_str());
}

void Win32WindowSystem::setWindowIcon(WindowHandle window, void* module,
                                      const std::string& iconName) {
  HICON icon = LoadIconA(static_cast<HINSTANCE>(resourceModule(module)), iconName.c_str());
  if (icon) SendMessageA(hwnd(window), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void Win32WindowSystem::bringToTop(WindowHandle window) {
  BringWindowToTop(hwnd(window));
}

bool Win32WindowSystem::peekMessage(WindowMessage& message) {
  // While a dialog of the library is open (a run's progress window), the
  // queue is read at most every PumpIntervalMs; a quit in force is handed
  // to every pump at once, and outside a run every pump reads the queue, as
  // the pump at the start of a call must see a quit already waiting.
  // GetTickCount64 reads shared memory, with no call into the system.
  if (!stickyQuit_ && !procedures_.empty() &&
      !throttle_.mayLook(static_cast<std::int64_t>(GetTickCount64())))
    return false;
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    throttle_.pumpEnded();
    if (stickyQuit_ && !quitGivenThisPump_) {
      quitGivenThisPump_ = true;
      message = {nullptr, MessageQuit, quitCode_, 0};
      return true;
    }
    // The queue is empty: this pump is over.
    quitGivenThisPump_ = false;
    return false;
  }
  if (msg.message == WM_QUIT && !procedures_.empty()) {
    stickyQuit_ = true;
    quitGivenThisPump_ = true;
    quitCode_ = static_cast<std::uintptr_t>(msg.wParam);
  }
  message.window = msg.hwnd;
  message.message = msg.message;
  message.first = static_cast<std::uintptr_t>(msg.wParam);
  message.second = static_cast<std::intptr_t>(msg.lParam);
  return true;
}

void Win32WindowSystem::translateMessage(const WindowMessage& message) {
  const MSG msg = toMsg(message);
  TranslateMessage(&msg);
}

void Win32WindowSystem::dispatchMessage(const WindowMessage& message) {
  const MSG msg = toMsg(message);
  DispatchMessageA(&msg);
}

void Win32WindowSystem::postMessage(const WindowMessage& message) {
  const WPARAM first = static_cast<WPARAM>(message.first);
  const LPARAM second = static_cast<LPARAM>(message.second);
  if (message.window)
    PostMessageA(hwnd(message.window), message.message, first, second);
  else
    PostThreadMessageA(GetCurrentThreadId(), message.message, first, second);
}

void Win32WindowSystem::postQuitMessage(int exitCode) {
  PostQuitMessage(exitCode);
}

std::int64_t Win32WindowSystem::tickCount() {
  return milliseconds() - start_;
}

}  // namespace veltrox
