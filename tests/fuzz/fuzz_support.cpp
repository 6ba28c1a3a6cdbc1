#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_targets.h"
#include "platform/console_window_system.h"
#include "run/library.h"

namespace veltrox::fuzz {

namespace {

std::string folder;

void removeFolder() {
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void prepareLibrary() {
  if (!folder.empty()) return;
  folder = (std::filesystem::temp_directory_path() /
            ("veltrox-fuzz-" + std::to_string(static_cast<long>(getpid()))))
               .string();
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  std::atexit(removeFolder);
  // Millions of message boxes would cost more than the readers.
  static std::FILE* nowhere = std::fopen("/dev/null", "w");
  ConsoleWindowSystem::Options options;
  options.output = nowhere;
  options.inputFd = -1;
  options.terminal = ConsoleWindowSystem::Terminal::No;
  static ConsoleWindowSystem silent(options);
  setWindowSystem(&silent);
  attachLibrary();
}

const char* inputFile(const std::uint8_t* data, std::size_t size, const char* extension) {
  prepareLibrary();
  static std::string name;
  name = folder + "/input." + extension;
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return name.c_str();
}

}  // namespace veltrox::fuzz
