#include "platform/console_window_system.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace veltrox {

namespace {

ConsoleWindowSystem& consoleSystem() {
  static ConsoleWindowSystem console;
  return console;
}

WindowSystem* installed = nullptr;

}  // namespace

WindowSystem& windowSystem() { return installed ? *installed : consoleSystem(); }

void setWindowSystem(WindowSystem* system) { installed = system; }

BoxAnswer ConsoleWindowSystem::messageBox(WindowHandle /*owner*/, const std::string& text,
                                          const std::string& caption, BoxIcon /*icon*/,
                                          BoxButtons buttons) {
  // "CAPTION: text"; further lines of the text follow on their own lines.
  std::string out = caption + ": " + text;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  // A question is asked only where somebody can answer it.
  if (!isatty(STDIN_FILENO)) return BoxAnswer::No;
  std::fputs("[y/N] ", stderr);
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return BoxAnswer::No;
  return (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) ? BoxAnswer::Yes
                                                                     : BoxAnswer::No;
}

void ConsoleWindowSystem::beep(BoxIcon /*icon*/) {}

}  // namespace veltrox
