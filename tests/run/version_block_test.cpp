/*
 * Checks the version block that heads a written results text. One test matches the block as a
 * whole and writes it twice to show it is stable; the other writes it ahead of the parameters and
 * reads it back through ParameterFile.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "foundation/parameter_file.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

TEST(VersionBlock, SevenLinesWithTheBuildDateAndTime) {
  testing::ScopedLibrary scope;
  std::ostringstream out;
  library().settings->writeVersion(out);
  // regex_match needs the whole text to fit, so extra output fails too. A day below 10 is padded
  // with a space.
  const std::regex block(
      "\\[Version\\]\n"
      "Program = Veltrox Trace for Linux\n"
      "Version = 1\\.6\n"
      "Author  = L\\. Ombrena\n"
      "Date    = (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}\n"
      "Time    = [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"
      "\n");
  EXPECT_TRUE(std::regex_match(out.str(), block)) << out.str();
  // Fixed when the library was built, not when it runs.
  std::ostringstream again;
  library().settings->writeVersion(again);
  EXPECT_EQ(out.str(), again.str());
}

TEST(VersionBlock, ReadsBackAsAParagraph) {
  testing::ScopedLibrary scope;
  std::ostringstream out;
  library().settings->writeVersion(out);
  library().settings->writeParameters(out);
  scope.dir.write("room.__a", out.str());
  // The file holds two paragraphs, so the lookup has to pick one by name.
  ParameterFile file("room.__a", boxDiagnostics());
  ASSERT_EQ(file.findParagraph("Version"), 1);
  EXPECT_STREQ(file.getText("Program", ""), "Veltrox Trace for Linux");
  EXPECT_STREQ(file.getText("Version", ""), "1.6");
  EXPECT_STREQ(file.getText("Author", ""), "L. Ombrena");
}

}  // namespace
}  // namespace veltrox
