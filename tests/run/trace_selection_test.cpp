// Parts of a run traced in one process, as a host that maps a model's
// sources over its workers calls Trace again and again: each source traced
// after other runs must still draw the randomised reflections of the whole
// run, and a receiver group must leave the table to its receivers.
#include "run/trace_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "results/microphone_table.h"
#include "run/entry_points.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;

std::string exampleFile(const char* name) {
  std::ifstream in(fs::path(VELTROX_SOURCE_DIR) / "examples" / "hall" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string withoutClock(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Date ", 0) != 0 && line.rfind("Time ", 0) != 0 &&
        line.rfind("Processing time ", 0) != 0)
      kept += line + '\n';
  return kept;
}

// Sets a variable for the scope of a test.
struct Variable {
  Variable(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
  ~Variable() { unsetenv(name); }
  const char* name;
};

TEST(TraceSelection, SourcesTracedLaterInTheProcessDrawAsInTheWholeRun) {
  testing::ScopedLibrary scoped(
      {{"VELTROX.INI", exampleFile("VELTROX.INI")}, {"veltrox.mat", exampleFile("veltrox.mat")}});
  for (const char* name : {"hall.ray", "omni.spk", "loudspeaker.spk"})
    scoped.dir.write(name, exampleFile(name));
  // The bundled hall randomises after the third reflection.
  ASSERT_EQ(traceCall("hall -L6"), 1);
  const std::string wholeA = withoutClock(scoped.dir.read("hall.__a"));
  const std::string wholeB = withoutClock(scoped.dir.read("hall.__b"));
  fs::remove(scoped.dir.path() / "hall.__a");
  fs::remove(scoped.dir.path() / "hall.__b");
  {
    const Variable second(SourcesVariable, "2");
    ASSERT_EQ(traceCall("hall"), 1);
  }
  EXPECT_FALSE(scoped.dir.exists("hall.__a"));
  EXPECT_EQ(withoutClock(scoped.dir.read("hall.__b")), wholeB);
  {
    const Variable first(SourcesVariable, "1");
    ASSERT_EQ(traceCall("hall"), 1);
  }
  EXPECT_EQ(withoutClock(scoped.dir.read("hall.__a")), wholeA);

  // A group keeps its receivers under their own numbers.
  {
    const Variable group(ReceiversVariable, "3-5");
    ASSERT_EQ(traceCall("hall"), 1);
  }
  const MicrophoneTable& table = *scoped.lib().microphones;
  EXPECT_EQ(table.count(), 3u);
  for (std::uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(table.at(i) != nullptr, i >= 3 && i <= 5) << i;
  EXPECT_NE(scoped.dir.read("hall.r3-5.__a").find("[Part]\nReceivers = 3-5 of 8\n"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrox
