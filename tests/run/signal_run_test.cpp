// A termination signal arriving while the model is still being read, with
// the console window system: the model is read whole, the run stops at its
// first update, and the signal is handed on to the host once the run's files
// are complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/console_window_system.h"
#include "results/microphone_table.h"
#include "run/entry_points.h"
#include "support/scoped_library.h"
#include "tiny_rooms.h"

namespace veltrox {
namespace {

std::vector<int> handed;
extern "C" void hostHandler(int signal) {
  handed.push_back(signal);
}

TEST(SignalDuringARun, TerminationWhileTheModelIsReadStopsTheRunCleanly) {
  testing::ScopedLibrary scoped(testing::runFiles());
  struct sigaction host {
  }, previous{};
  host.sa_handler = hostHandler;
  sigemptyset(&host.sa_mask);
  sigaction(SIGTERM, &host, &previous);
  handed.clear();

  std::FILE* out = std::tmpfile();
  ConsoleWindowSystem::Options options;
  options.output = out;
  options.terminal = ConsoleWindowSystem::Terminal::No;
  ConsoleWindowSystem console(options);
  setWindowSystem(&console);

  ASSERT_EQ(mkfifo("hall.ray", 0600), 0);
  const std::string model =
      testing::boxRoom(std::string(testing::threeSources) + testing::oneReceiver);
  const pthread_t reader = pthread_self();
  std::thread writer([&] {
    const int fd = open("hall.ray", O_WRONLY);
    const std::size_t half = model.size() / 2;
    if (write(fd, model.data(), half) != static_cast<ssize_t>(half)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(reader, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (write(fd, model.data() + half, model.size() - half) < 0) return;
    close(fd);
  });
  const int result = traceCall("hall -L4 -H5 -E1");
  writer.join();
  setWindowSystem(&scoped.windows);
  sigaction(SIGTERM, &previous, nullptr);
  std::fclose(out);

  EXPECT_EQ(result, 1);
  EXPECT_EQ(library().microphones->count(), 1u);  // the whole model was read
  EXPECT_FALSE(scoped.dir.exists("hall.__a"));
  const std::string escaped = scoped.dir.read("escaped.ray");
  EXPECT_EQ(escaped.substr(escaped.size() - 4), "End\n");
  EXPECT_EQ(scoped.dir.read("veltrox.err"),
            "\nhall.ray\nLevel 4: the pyramids rain diffusely after 26 ms, within the early 80 ms; "
            "Level 8 keeps "
            "the early reflections specular\nCan't load omni.spk: Using omnidirectional source at "
            "110 dB\n");
  EXPECT_EQ(handed, std::vector<int>{SIGTERM});
}

}  // namespace
}  // namespace veltrox
