#include "platform/console_window_system.h"

#ifndef _WIN32
#include <sys/ioctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace veltrox {

namespace {

// The handlers only count; the pump turns the counts into messages.
volatile std::sig_atomic_t interrupts = 0;
volatile std::sig_atomic_t terminations = 0;

// Lock-free, so that the handlers may set them.
std::atomic<bool> quitFlag{false};
std::atomic<bool> interruptQuits{true};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
  interrupts = interrupts + 1;
  if (interruptQuits.load()) quitFlag.store(true);
}
extern "C" void onTerminate(int) {
  terminations = terminations + 1;
  quitFlag.store(true);
}

}  // namespace

const std::atomic<bool>& quitSignalled() {
  return quitFlag;
}

namespace {

ConsoleWindowSystem& consoleSystem() {
  static ConsoleWindowSystem console;
  return console;
}

WindowSystem* installed = nullptr;

// The first reading, taken when the clock is first asked (the library's
// attach, in practice).
std::chrono::steady_clock::time_point processStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

// Control ids of the progress template, as the panel reads them.
enum : int {
  Current = 101,
  Total = 102,
  Escapes = 103,
  Edges = 104,
  SourceElapsed = 105,
  SourceEstimated = 106,
  Speaker = 107,
  SourceNumber = 108,
  Status = 109,
  RunElapsed = 111,
  RunEstimated = 112,
};

std::string bar(long done, long total, int width) {
  int filled = 0;
  if (total > 0 && done > 0)
    filled = static_cast<int>((done >= total ? 1.0 : double(done) / double(total)) * width);
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

std::string text(const std::map<int, std::string>& texts, int id) {
  auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

}  // namespace

WindowSystem& windowSystem() {
  return installed ? *installed : consoleSystem();
}

void setWindowSystem(WindowSystem* system) {
  installed = system;
}

ConsoleWindowSystem::ConsoleWindowSystem() : ConsoleWindowSystem(Options{}) {}

ConsoleWindowSystem::ConsoleWindowSystem(const Options& options) : options_(options) {}

ConsoleWindowSystem::~ConsoleWindowSystem() {
  restoreHandlers();
}

bool ConsoleWindowSystem::terminal() const {
  if (options_.terminal != Terminal::Detect) return options_.terminal == Terminal::Yes;
  return isatty(fileno(options_.output)) != 0;
}

bool ConsoleWindowSystem::interactive() const {
  if (options_.terminal != Terminal::Detect) return options_.terminal == Terminal::Yes;
  return isatty(options_.inputFd) != 0 && isatty(fileno(options_.output)) != 0;
}

ConsoleWindowSystem::Dialog* ConsoleWindowSystem::find(WindowHandle window) const {
  auto it = dialogs_.find(window);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

BoxAnswer ConsoleWindowSystem::messageBox(WindowHandle /*owner*/, const std::string& text,
                                          const std::string& caption, BoxIcon /*icon*/,
                                          BoxButtons buttons) {
  erasePanel();
  // "CAPTION: text"; further lines of the text follow on their own lines.
  std::string out = caption + ": " + text;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), options_.output);
  std::fflush(options_.output);
  dirty_ = true;
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  // A question is asked only where somebody can answer it.
  const bool fromInterrupt = cancelAsked_;
  cancelAsked_ = false;
  if (!interactive()) return BoxAnswer::No;
  const bool yes = askYesNo();
  if (yes && fromInterrupt) confirmedInterrupt_ = true;
  return yes ? BoxAnswer::Yes : BoxAnswer::No;
}

bool ConsoleWindowSystem::askYesNo() {
  std::fputs("[y/N] ", options_.output);
  std::fflush(options_.output);
  std::string answer;
  for (;;) {
    char c = 0;
    const ssize_t n = read(options_.inputFd, &c, 1);
    if (n == 1) {
      if (c == '\n') break;
      answer += c;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      // Ctrl-C while the question is asked: the user insists.
      if (interrupts > 0) {
        interrupts = 0;
        std::fputs("y\n", options_.output);
        return true;
      }
      continue;
    }
    break;  // end of input
  }
  const auto first = answer.find_first_not_of(" \t\r");
  return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

void ConsoleWindowSystem::beep(BoxIcon /*icon*/) {}

WindowHandle ConsoleWindowSystem::createDialog(void* /*module*/, const std::string& templateName,
                                               WindowHandle /*parent*/, DialogProcedure procedure) {
  // The console knows how to show one template, the progress box.
  if (templateName != "StatusBox") return nullptr;
  auto dialog = std::make_unique<Dialog>();
  dialog->procedure = procedure;
  dialog->texts = {{Current, "0"},
                   {Total, "0"},
                   {Escapes, "0"},
                   {Edges, "0"},
                   {SourceElapsed, "00:00:00"},
                   {SourceEstimated, "00:00:00"},
                   {Speaker, "omni.spk"},
                   {SourceNumber, "1 of 1"},
                   {Status, "Waiting..."},
                   {RunElapsed, "00:00:00"},
                   {RunEstimated, "00:00:00"}};
  dialog->title = "Veltrox Trace";
  WindowHandle handle = dialog.get();
  dialogs_[handle] = std::move(dialog);
  installHandlers();
  dirty_ = true;
  lastPlainLine_ = -1;
  if (procedure) procedure(handle, MessageInitDialog, 0, 0);
  return handle;
}

void ConsoleWindowSystem::destroyWindow(WindowHandle window) {
  Dialog* dialog = find(window);
  if (!dialog) return;
  if (terminal()) {
    // The last state of the panel stays on screen.
    draw();
    drawnLines_ = 0;
  } else if (dialog->refreshes != dialog->refreshesPrinted) {
    printPlainProgress(*dialog);
  }
  dialogs_.erase(window);
  // Messages for the gone window are dropped, as the system drops them.
  for (auto it = queue_.begin(); it != queue_.end();) {
    it = it->window == window ? queue_.erase(it) : it + 1;
  }
  if (dialogs_.empty()) restoreHandlers();
}

void ConsoleWindowSystem::setItemText(WindowHandle window, int id, const std::string& value) {
  Dialog* dialog = find(window);
  if (!dialog) return;
  if (id == Current) {
    // Every refresh writes the pyramid count, the same count included (the
    // last pyramid of the next source): it is what a plain line reports.
    ++dialog->refreshes;
    dirty_ = true;
  } else if (id == SourceNumber) {
    // The count on screen is the last source's until the next refresh.
    dialog->refreshesPrinted = dialog->refreshes;
  }
  std::string& slot = dialog->texts[id];
  if (slot == value) return;
  slot = value;
  dirty_ = true;
  if (id == Status && !terminal()) {
    std::fprintf(options_.output, "%s\n", value.c_str());
    std::fflush(options_.output);
  }
}

std::string ConsoleWindowSystem::itemText(WindowHandle window, int id, std::size_t limit) {
  Dialog* dialog = find(window);
  if (!dialog) return std::string();
  return text(dialog->texts, id).substr(0, limit);
}

int ConsoleWindowSystem::addListLine(WindowHandle window, int /*id*/, const std::string& line) {
  Dialog* dialog = find(window);
  if (!dialog) return -1;
  auto at = dialog->list.begin();
  while (at != dialog->list.end() && *at <= line) ++at;
  const int index = static_cast<int>(at - dialog->list.begin());
  dialog->list.insert(at, line);
  // Each problem is printed once, as it arrives, above the panel.
  erasePanel();
  std::fprintf(options_.output, "WARNING: %s\n", line.c_str());
  std::fflush(options_.output);
  dirty_ = true;
  return index;
}

void ConsoleWindowSystem::selectListLine(WindowHandle window, int /*id*/, int index) {
  if (Dialog* dialog = find(window)) dialog->selected = index;
}

void ConsoleWindowSystem::setWindowTitle(WindowHandle window, const std::string& title) {
  Dialog* dialog = find(window);
  if (!dialog || dialog->title == title) return;
  dialog->title = title;
  dirty_ = true;
  if (!terminal()) {
    std::fprintf(options_.output, "%s\n", title.c_str());
    std::fflush(options_.output);
  }
}

void ConsoleWindowSystem::takeSignals() {
  if (interrupts > 0) {
    interrupts = 0;
    // On a terminal Ctrl-C is the Cancel button of the open dialog.
    if (interactive() && !dialogs_.empty()) {
      queue_.push_back({dialogs_.begin()->first, MessageCommand, CommandCancel, 0});
      cancelAsked_ = true;
    } else {
      stickyQuit_ = true;
      pendingSignal_ = SIGINT;
    }
  }
  if (terminations > 0) {
    terminations = 0;
    stickyQuit_ = true;
    pendingSignal_ = SIGTERM;
  }
}

bool ConsoleWindowSystem::peekMessage(WindowMessage& message) {
  takeSignals();
  if (!queue_.empty()) {
    message = queue_.front();
    queue_.pop_front();
    return true;
  }
  if (stickyQuit_ && !quitGivenThisPump_) {
    quitGivenThisPump_ = true;
    message = {nullptr, MessageQuit, 0, 0};
    return true;
  }
  quitGivenThisPump_ = false;
  if (dirty_) draw();
  return false;
}

void ConsoleWindowSystem::translateMessage(const WindowMessage& message) {
  if (message.message == MessageKeyDown) {
    queue_.push_back({message.window, MessageChar, message.first, message.second});
  }
}

void ConsoleWindowSystem::dispatchMessage(const WindowMessage& message) {
  Dialog* dialog = find(message.window);
  if (dialog && dialog->procedure) {
    dialog->procedure(message.window, message.message, message.first, message.second);
  }
}

void ConsoleWindowSystem::postMessage(const WindowMessage& message) {
  queue_.push_back(message);
}

void ConsoleWindowSystem::postQuitMessage(int exitCode) {
  queue_.push_back({nullptr, MessageQuit, static_cast<std::uintptr_t>(exitCode), 0});
}

std::int64_t ConsoleWindowSystem::tickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               processStart())
      .count();
}

std::vector<std::string> ConsoleWindowSystem::panelLines() const {
  if (dialogs_.empty()) return {};
  const Dialog& d = *dialogs_.begin()->second;
  const auto& t = d.texts;
  const long done = std::atol(text(t, Current).c_str());
  const long total = std::atol(text(t, Total).c_str());
  std::vector<std::string> lines;
  lines.push_back(d.title);
  lines.push_back("Source " + text(t, SourceNumber) + "  " + text(t, Speaker) + "  | " +
                  text(t, Status));
  lines.push_back(bar(done, total, 30) + " " + text(t, Current) + " of " + text(t, Total) +
                  " pyramids");
  lines.push_back("Source " + text(t, SourceElapsed) + " / " + text(t, SourceEstimated) +
                  "   Run " + text(t, RunElapsed) + " / " + text(t, RunEstimated) + "   Escapes " +
                  text(t, Escapes) + "  Edges " + text(t, Edges));
  return lines;
}

void ConsoleWindowSystem::erasePanel() {
  if (drawnLines_ == 0) return;
  std::fprintf(options_.output, "\x1b[%dA\r\x1b[J", drawnLines_);
  drawnLines_ = 0;
}

void ConsoleWindowSystem::draw() {
  dirty_ = false;
  if (dialogs_.empty()) return;
  Dialog& dialog = *dialogs_.begin()->second;
  if (!terminal()) {
    // Plain lines now and then: after a refresh, when a few seconds have
    // passed or the source is complete.
    if (dialog.refreshes == dialog.refreshesPrinted) return;
    const std::int64_t now = tickCount();
    const bool complete = text(dialog.texts, Current) == text(dialog.texts, Total);
    if (!complete && lastPlainLine_ >= 0 && now - lastPlainLine_ < options_.plainInterval) return;
    printPlainProgress(dialog);
    return;
  }
  erasePanel();
  // A line wider than the terminal would wrap, and the panel would no longer
  // be redrawn over itself.
  std::size_t width = 80;
#ifndef _WIN32
  struct winsize size {};
  const int fd = fileno(options_.output);
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col;
#endif
  const auto lines = panelLines();
  for (const auto& line : lines) {
    std::fprintf(options_.output, "%s\x1b[K\n", line.substr(0, width - 1).c_str());
  }
  std::fflush(options_.output);
  drawnLines_ = static_cast<int>(lines.size());
}

void ConsoleWindowSystem::printPlainProgress(Dialog& dialog) {
  const auto& t = dialog.texts;
  std::fprintf(options_.output,
               "source %s (%s): %s of %s pyramids, elapsed %s, estimated %s, run %s of %s, "
               "escapes %s, edges %s\n",
               text(t, SourceNumber).c_str(), text(t, Speaker).c_str(), text(t, Current).c_str(),
               text(t, Total).c_str(), text(t, SourceElapsed).c_str(),
               text(t, SourceEstimated).c_str(), text(t, RunElapsed).c_str(),
               text(t, RunEstimated).c_str(), text(t, Escapes).c_str(), text(t, Edges).c_str());
  std::fflush(options_.output);
  lastPlainLine_ = tickCount();
  dialog.refreshesPrinted = dialog.refreshes;
}

void ConsoleWindowSystem::installHandlers() {
  if (handlersInstalled_) return;
  interrupts = 0;
  terminations = 0;
  stickyQuit_ = false;
  quitGivenThisPump_ = false;
  pendingSignal_ = 0;
  // On a terminal Ctrl-C asks whether to cancel, at the next pump.
  interruptQuits = !interactive();
  quitFlag = false;
#ifdef _WIN32
  previousInt_ = std::signal(SIGINT, onInterrupt);
  previousTerm_ = std::signal(SIGTERM, onTerminate);
#else
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a Ctrl-C interrupts the read of a question's answer.
  action.sa_flags = 0;
  // A signal the host ignores stays ignored: a shell starts a background
  // job with SIGINT ignored, and a Ctrl-C meant for the foreground job must
  // not stop this run.
  sigaction(SIGINT, nullptr, &previousInt_);
  if (previousInt_.sa_handler != SIG_IGN) {
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
  }
  sigaction(SIGTERM, nullptr, &previousTerm_);
  if (previousTerm_.sa_handler != SIG_IGN) {
    action.sa_handler = onTerminate;
    sigaction(SIGTERM, &action, nullptr);
  }
#endif
  cancelAsked_ = false;
  confirmedInterrupt_ = false;
  handlersInstalled_ = true;
}

bool ConsoleWindowSystem::catchesInterrupts() const {
#ifdef _WIN32
  return previousInt_ != nullptr && previousInt_ != SIG_DFL && previousInt_ != SIG_IGN;
#else
  if (previousInt_.sa_flags & SA_SIGINFO) return previousInt_.sa_sigaction != nullptr;
  return previousInt_.sa_handler != SIG_DFL && previousInt_.sa_handler != SIG_IGN;
#endif
}

void ConsoleWindowSystem::restoreHandlers() {
  if (!handlersInstalled_) return;
  // A signal that came after the last pump (while results were written, say)
  // is not lost; a late Ctrl-C on a terminal has nothing left to cancel.
  if (terminations > 0) pendingSignal_ = SIGTERM;
  if (interrupts > 0 && !interactive() && pendingSignal_ == 0) pendingSignal_ = SIGINT;
  interrupts = 0;
  terminations = 0;
#ifdef _WIN32
  std::signal(SIGINT, previousInt_ ? previousInt_ : SIG_DFL);
  std::signal(SIGTERM, previousTerm_ ? previousTerm_ : SIG_DFL);
#else
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
#endif
  handlersInstalled_ = false;
  // A signal that stopped the run is handed on to whoever handled it before,
  // now that the run's files are complete, so that the host ends as asked.
  // A Ctrl-C confirmed as a cancel is handed on only to a host that catches
  // SIGINT itself (the command, to say what was kept and end with 130): the
  // default action would end a host that asked for no more than a cancel.
  int signal = pendingSignal_;
  if (signal == 0 && confirmedInterrupt_ && catchesInterrupts()) signal = SIGINT;
  confirmedInterrupt_ = false;
  cancelAsked_ = false;
  pendingSignal_ = 0;
  stickyQuit_ = false;
  quitGivenThisPump_ = false;
  if (signal != 0) std::raise(signal);
}

}  // namespace veltrox
