/*
 * Exercises a window system that turns message boxes, one progress dialog and a message queue into
 * text on a stream. Output goes to memory and typed answers come from a pipe, so exact text can be
 * compared. Tests set dialog items, pump with peekMessage and then look at what was written.
 * Signals raised while a dialog is open come out of the same pump as messages, and destroyWindow
 * decides whether the earlier handler gets them too. The order is therefore host handler, dialog,
 * signal, destroyWindow, and then the check of what was handed on.
 */
#include "platform/console_window_system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrox {
namespace {

// Collects what the console writes, as standard error would receive it.
class Output {
 public:
  Output() : file_(open_memstream(&buffer_, &size_)) {}
  // The stream may move the buffer until it is closed, so free has to come after fclose.
  ~Output() {
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  // These two stand before file_ because members are initialised in this order: declared after it,
  // their initialisers would overwrite what open_memstream had stored there.
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// A pipe that plays the user's keyboard.
class Keyboard {
 public:
  // Writes the whole text before anyone reads, so it must fit in the pipe's buffer or the write
  // would block. Closing the write end puts end of file right after the text; an empty string
  // gives end of file at once.
  explicit Keyboard(const std::string& typed) {
    if (pipe(fds_) != 0) std::abort();
    if (write(fds_[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
      std::abort();
    close(fds_[1]);
  }
  ~Keyboard() { close(fds_[0]); }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2];
};

std::vector<WindowMessage> received;
int recordMessage(WindowHandle window, unsigned message, std::uintptr_t first,
                  std::intptr_t second) {
  received.push_back({window, message, first, second});
  return 1;
}

ConsoleWindowSystem::Options plain(std::FILE* out, int input = -1) {
  ConsoleWindowSystem::Options o;
  o.output = out;
  o.inputFd = input;
  o.terminal = ConsoleWindowSystem::Terminal::No;
  return o;
}

ConsoleWindowSystem::Options terminal(std::FILE* out, int input = -1) {
  auto o = plain(out, input);
  o.terminal = ConsoleWindowSystem::Terminal::Yes;
  return o;
}

// Caption, colon and text make up the line. A newline is added when the text lacks one: the second
// text already ends in one, so no blank line follows it.
TEST(ConsoleWindowSystem, BoxesAreCaptionedLines) {
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  EXPECT_EQ(console.messageBox(nullptr, "Can't find file VELTROX.INI", "ERROR", BoxIcon::Stop,
                               BoxButtons::Ok),
            BoxAnswer::Ok);
  console.messageBox(nullptr, "Veltrox Trace parameters:\nAb\tsave\n", "ERROR", BoxIcon::Stop,
                     BoxButtons::Ok);
  EXPECT_EQ(out.text(),
            "ERROR: Can't find file VELTROX.INI\nERROR: Veltrox Trace parameters:\nAb\tsave\n");
}

// Without a terminal even a typed "y" gives No. On a terminal, leading blanks and capitals are
// accepted, as in "  Yes", while an empty line and end of input both give No, the default that the
// capital N in the prompt announces.
TEST(ConsoleWindowSystem, QuestionsAreAskedOnlyOnATerminal) {
  struct Case {
    bool onTerminal;
    const char* typed;
    BoxAnswer answer;
  };
  for (const Case& c : {Case{false, "y\n", BoxAnswer::No}, Case{true, "y\n", BoxAnswer::Yes},
                        Case{true, "  Yes\n", BoxAnswer::Yes}, Case{true, "n\n", BoxAnswer::No},
                        Case{true, "\n", BoxAnswer::No}, Case{true, "", BoxAnswer::No}}) {
    Output out;
    Keyboard keys(c.typed);
    ConsoleWindowSystem console(c.onTerminal ? terminal(out.file(), keys.fd())
                                             : plain(out.file(), keys.fd()));
    EXPECT_EQ(console.messageBox(nullptr, "Really?", "Veltrox Trace", BoxIcon::Question,
                                 BoxButtons::YesNo),
              c.answer)
        << c.typed;
    EXPECT_EQ(out.text().find("[y/N]") != std::string::npos, c.onTerminal);
  }
}

TEST(ConsoleWindowSystem, KnowsOnlyTheProgressTemplate) {
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  EXPECT_EQ(console.createDialog(nullptr, "Other", nullptr, recordMessage), nullptr);
  received.clear();
  // The procedure is called before createDialog returns: its one message is there without any
  // pump.
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, MessageInitDialog);
  EXPECT_EQ(console.itemText(d, 109, 79), "Waiting...");
  console.setItemText(d, 107, "a-very-long-speaker-name.spk");
  // The last argument limits the characters returned: 6 cuts the name to "a-very".
  EXPECT_EQ(console.itemText(d, 107, 6), "a-very");
  console.destroyWindow(d);
}

// Item 101 holds the current count and 102 the total. Count 4 gives the first progress line, 8
// follows too soon, and 64 equals the total, so it is written in spite of the interval. The source
// name and "1 of 1" are not set here: the dialog supplies them.
TEST(ConsoleWindowSystem, PlainOutputGivesOccasionalLinesWithoutControlCharacters) {
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  console.setWindowTitle(d, "Veltrox Trace 1.6 - hall.ray");
  console.setItemText(d, 109, "Tracing ...");
  console.setItemText(d, 102, "64");
  WindowMessage m;
  const auto progress = [&](const char* current) {
    console.setItemText(d, 101, current);
    while (console.peekMessage(m)) {
    }
  };
  progress("4");
  progress("8");   // within the interval: no line
  progress("64");  // the source is complete: a line
  // The result is the line's place in a sorted list: b goes to 0, a goes before it to 0, and c
  // after both to 2. The warnings are still written in order of arrival.
  EXPECT_EQ(console.addListLine(d, 110, "b"), 0);
  EXPECT_EQ(console.addListLine(d, 110, "a"), 0);
  EXPECT_EQ(console.addListLine(d, 110, "c"), 2);
  console.destroyWindow(d);
  const std::string text = out.text();
  EXPECT_EQ(text,
            "Veltrox Trace 1.6 - hall.ray\n"
            "Tracing ...\n"
            "source 1 of 1 (omni.spk): 4 of 64 pyramids, elapsed 00:00:00, estimated 00:00:00, "
            "run 00:00:00 of 00:00:00, escapes 0, edges 0\n"
            "source 1 of 1 (omni.spk): 64 of 64 pyramids, elapsed 00:00:00, estimated 00:00:00, "
            "run 00:00:00 of 00:00:00, escapes 0, edges 0\n"
            "WARNING: b\nWARNING: a\nWARNING: c\n");
}

// The next source is shown before its first refresh: until then the pyramid
// count on screen is the last source's, and no line may claim it for the new
// source. Its own last refresh writes the same count again and is reported.
TEST(ConsoleWindowSystem, PlainLinesReportEachSourcesOwnPyramids) {
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  WindowMessage m;
  const auto pump = [&] {
    while (console.peekMessage(m)) {
    }
  };
  // The first pump sees the new number with the old count, the second the source's own count and
  // edges. For source 2 the old count already reads 8 of 8, so comparing texts of item 101 cannot
  // show a refresh; the edges, 3 and then 5, tell a stale line from a true one.
  const auto source = [&](const char* number, const char* edges) {
    console.setItemText(d, 108, number);
    console.setItemText(d, 102, "8");
    pump();
    console.setItemText(d, 101, "8");
    console.setItemText(d, 104, edges);
    pump();
  };
  source("1 of 2", "3");
  source("2 of 2", "5");
  console.destroyWindow(d);
  const std::string text = out.text();
  EXPECT_NE(text.find("source 1 of 2 (omni.spk): 8 of 8 pyramids"), std::string::npos) << text;
  EXPECT_EQ(text.find("source 2 of 2 (omni.spk): 8 of 8 pyramids, elapsed 00:00:00, "
                      "estimated 00:00:00, run 00:00:00 of 00:00:00, escapes 0, edges 3\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("source 2 of 2 (omni.spk): 8 of 8 pyramids, elapsed 00:00:00, "
                      "estimated 00:00:00, run 00:00:00 of 00:00:00, escapes 0, edges 5\n"),
            std::string::npos)
      << text;
}

// The bar is proportional: 4 of 8 pyramids fill half of it. A redraw goes up four lines, returns
// to the left edge and erases to the end of the screen. The warning added between two draws must
// be written once, not repeated with the panel.
TEST(ConsoleWindowSystem, TerminalPanelIsRedrawnInPlaceOnlyWhenSomethingChanged) {
  Output out;
  ConsoleWindowSystem console(terminal(out.file()));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  console.setItemText(d, 102, "8");
  console.setItemText(d, 101, "4");
  WindowMessage m;
  EXPECT_FALSE(console.peekMessage(m));
  const auto once = out.text().size();
  EXPECT_FALSE(console.peekMessage(m));
  EXPECT_EQ(out.text().size(), once);  // nothing changed, nothing drawn
  console.addListLine(d, 110, "Unknown entity in line 3: 'Foo'");
  console.setItemText(d, 101, "8");
  EXPECT_FALSE(console.peekMessage(m));
  console.destroyWindow(d);
  const std::string text = out.text();
  EXPECT_NE(text.find("[###############...............] 4 of 8 pyramids"), std::string::npos);
  EXPECT_NE(text.find("[##############################] 8 of 8 pyramids"), std::string::npos);
  EXPECT_NE(text.find("\x1b[4A\r\x1b[J"), std::string::npos);  // moved up over the panel
  const auto first = text.find("WARNING: Unknown entity in line 3: 'Foo'\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("WARNING:", first + 1), std::string::npos);
}

std::vector<int> handed;
extern "C" void countSignal(int signal) {
  handed.push_back(signal);
}

// Installs a counting handler for the signal as "the host's" own.
struct HostHandler {
  // Has to be built before the dialog, so that the console finds this handler in place as the one
  // to hand signals on to. The action it replaces is kept in previous, and the destructor puts it
  // back for the next test.
  explicit HostHandler(int s) : signal(s) {
    struct sigaction a {};
    a.sa_handler = countSignal;
    sigemptyset(&a.sa_mask);
    sigaction(signal, &a, &previous);
    handed.clear();
  }
  ~HostHandler() { sigaction(signal, &previous, nullptr); }
  int signal;
  struct sigaction previous {};
};

// While the dialog is open the console holds the signal back, so handed stays empty after the
// raise. Each pump reads one quit and then runs dry, so an inner message loop cannot use up the
// quit an outer loop needs. destroyWindow hands the signal on once, although two pumps saw it.
TEST(ConsoleWindowSystem, TerminationIsAQuitEveryPumpSeesAndIsHandedOnAtTheEnd) {
  HostHandler host(SIGTERM);
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  std::raise(SIGTERM);
  EXPECT_TRUE(handed.empty());
  for (int pump = 0; pump < 2; ++pump) {
    WindowMessage m;
    ASSERT_TRUE(console.peekMessage(m));
    EXPECT_EQ(m.message, MessageQuit);
    EXPECT_FALSE(console.peekMessage(m));
  }
  console.destroyWindow(d);
  EXPECT_EQ(handed, std::vector<int>{SIGTERM});
}

// No pump runs between the raise and destroyWindow, so destroyWindow itself must notice the
// pending signal.
TEST(ConsoleWindowSystem, ASignalAfterTheLastPumpIsStillHandedOn) {
  HostHandler host(SIGTERM);
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  std::raise(SIGTERM);
  console.destroyWindow(d);
  EXPECT_EQ(handed, std::vector<int>{SIGTERM});
}

TEST(ConsoleWindowSystem, InterruptIsTheCancelButtonOnATerminalAndAQuitOtherwise) {
  for (bool onTerminal : {true, false}) {
    HostHandler host(SIGINT);
    Output out;
    ConsoleWindowSystem console(onTerminal ? terminal(out.file()) : plain(out.file()));
    WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
    // Drops the message sent by createDialog, so that the count below covers the dispatched
    // command alone.
    received.clear();
    std::raise(SIGINT);
    WindowMessage m;
    ASSERT_TRUE(console.peekMessage(m));
    if (onTerminal) {
      EXPECT_EQ(m.message, MessageCommand);
      EXPECT_EQ(m.first, static_cast<std::uintptr_t>(CommandCancel));
      console.dispatchMessage(m);
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].window, d);
    } else {
      EXPECT_EQ(m.message, MessageQuit);
    }
    while (console.peekMessage(m)) {
    }
    console.destroyWindow(d);
    // A cancel that was asked about is not handed on; an unanswered one is.
    EXPECT_EQ(handed.size(), onTerminal ? 0u : 1u);
  }
}

// A confirmed cancel reaches a host with a handler, and a refused one does not. With the default
// action in place a confirmed cancel is not raised again, since that would end the process.
TEST(ConsoleWindowSystem, AConfirmedCtrlCIsHandedOnOnlyToAHostThatCatchesIt) {
  struct Case {
    const char* typed;
    bool hostCatches;
    std::size_t handedOn;
  };
  for (const Case& c : {Case{"y\n", true, 1}, Case{"n\n", true, 0}, Case{"y\n", false, 0}}) {
    std::optional<HostHandler> host;
    struct sigaction previous {
    }, byDefault{};
    byDefault.sa_handler = SIG_DFL;
    if (c.hostCatches)
      host.emplace(SIGINT);
    else
      sigaction(SIGINT, &byDefault, &previous);  // raising it now would end the test
    // HostHandler clears this as well, but none is built in the last case.
    handed.clear();
    Output out;
    Keyboard keys(c.typed);
    ConsoleWindowSystem console(terminal(out.file(), keys.fd()));
    WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
    std::raise(SIGINT);
    WindowMessage m;
    ASSERT_TRUE(console.peekMessage(m));
    ASSERT_EQ(m.first, static_cast<std::uintptr_t>(CommandCancel));
    // What the progress dialog does with the Cancel button: it asks.
    console.messageBox(nullptr, "Really?", "Veltrox Trace", BoxIcon::Question, BoxButtons::YesNo);
    console.destroyWindow(d);
    EXPECT_EQ(handed.size(), c.handedOn) << c.typed << c.hostCatches;
    if (!c.hostCatches) sigaction(SIGINT, &previous, nullptr);
  }
}

// createDialog must not replace an ignored SIGINT with its own handler, or the raise below would
// turn up in the pump.
TEST(ConsoleWindowSystem, AnIgnoredInterruptStaysIgnored) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &previous);
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  struct sigaction during {};
  sigaction(SIGINT, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  std::raise(SIGINT);
  WindowMessage m;
  EXPECT_FALSE(console.peekMessage(m));  // no quit, no cancel
  console.destroyWindow(d);
  sigaction(SIGINT, &previous, nullptr);
}

// The read must be blocked when the signal comes, so this uses its own pipe: Keyboard closes the
// write end, and end of file would answer No at once. The 50 ms give the box time to start
// reading. pthread_kill aims at the asking thread, because a signal sent to the whole process
// could be taken by the helper thread and leave the read waiting.
TEST(ConsoleWindowSystem, CtrlCWhileTheCancelQuestionWaitsConfirmsIt) {
  Output out;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // the write end stays open: the read waits
  ConsoleWindowSystem console(terminal(out.file(), fds[0]));
  WindowHandle d = console.createDialog(nullptr, "StatusBox", nullptr, recordMessage);
  const pthread_t asking = pthread_self();
  std::thread user([asking] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(asking, SIGINT);
  });
  EXPECT_EQ(
      console.messageBox(nullptr, "Really?", "Veltrox Trace", BoxIcon::Question, BoxButtons::YesNo),
      BoxAnswer::Yes);
  user.join();
  WindowMessage m;
  EXPECT_FALSE(console.peekMessage(m));  // the interrupt was the answer, not a new cancel
  console.destroyWindow(d);
  close(fds[0]);
  close(fds[1]);
}

// The queue works without a dialog. The quit comes out after the message posted before it, and
// then the pump is dry.
TEST(ConsoleWindowSystem, PostedMessagesComeBackInOrder) {
  Output out;
  ConsoleWindowSystem console(plain(out.file()));
  console.postMessage({nullptr, MessageUser, 1, 0});
  console.postQuitMessage(0);
  WindowMessage m;
  ASSERT_TRUE(console.peekMessage(m));
  EXPECT_EQ(m.message, MessageUser);
  ASSERT_TRUE(console.peekMessage(m));
  EXPECT_EQ(m.message, MessageQuit);
  EXPECT_FALSE(console.peekMessage(m));
}

}  // namespace
}  // namespace veltrox
