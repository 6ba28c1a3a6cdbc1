#include "foundation/parameter_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "run/messages.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

// Every case starts from a fresh library in an empty directory, so the
// remembered name and the recorded boxes are this test's own.
class ParameterFileTest : public ::testing::Test {
 protected:
  ParameterFile open(const std::string& content, const std::string& name = "test.ini") {
    scope.dir.write(name, content);
    scope.windows.boxes.clear();
    return ParameterFile(name, boxDiagnostics());
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : scope.windows.boxes) texts.push_back(b.caption + ": " + b.text);
    return texts;
  }
  ScopedLibrary scope;
};

TEST_F(ParameterFileTest, AFileMustBeginWithAHeaderLine) {
  const char* contents[] = {
      "\n[Parameters]\nLevel = 3\n",
      "; comment\n[Parameters]\nLevel = 3\n",
      "Level = 3\n[Parameters]\nLevel = 3\n",
      "",
  };
  for (const char* content : contents) {
    ParameterFile f = open(content);
    EXPECT_EQ(f.findParagraph("Parameters"), 0) << content;
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"ERROR: Can't find the paragraph [Parameters]"});
    EXPECT_EQ(f.getNumber("Level", 7), 7);
  }
}

TEST_F(ParameterFileTest, FindsTheParagraphInAnyLetterCaseWithEitherLineEnd) {
  for (const std::string eol : {"\n", "\r\n"}) {
    const std::string content = "[File]" + eol + "Revision = 1" + eol + eol + "[Parameters]" + eol +
                                "Level = 3" + eol + eol;
    for (const char* name : {"Parameters", "PARAMETERS", "parameters"}) {
      ParameterFile f = open(content);
      ASSERT_EQ(f.findParagraph(name), 1) << name;
      EXPECT_EQ(f.keys.count(), 1u);
      EXPECT_STREQ(f.getText("Level", "none"), "3");
      EXPECT_EQ(f.indexOf("Revision"), NoIndex);
      EXPECT_TRUE(scope.windows.boxes.empty());
    }
  }
}

TEST_F(ParameterFileTest, WhichLinesTheSearchPassesOver) {
  struct Case {
    const char* content;
    int found;
  };
  const Case cases[] = {
      // Key lines, comments and blank lines of other paragraphs are passed over.
      {"[A]\nx = 1\n; note\n\n[B]\ny = 2\n", 1},
      // A header without "]" still counts as a header.
      {"[A\n[B]\ny = 2\n", 1},
      // A tab or a byte of 128 and above at the start of a line ends it.
      {"[A]\n\tx = 1\n[B]\ny = 2\n", 0},
      {"[A]\n\xc3\xa9t\xc3\xa9 = 1\n[B]\ny = 2\n", 0},
      // The name is what lies between "[" and the first "]".
      {"[B] trailing text\ny = 2\n", 1},
      {"[BB]\ny = 2\n", 0},
  };
  for (const auto& c : cases) {
    ParameterFile f = open(c.content);
    EXPECT_EQ(f.findParagraph("b"), c.found) << c.content;
  }
}

TEST_F(ParameterFileTest, KeysAndValuesAreTrimmedOfSpacesAndKeysCompareWithCase) {
  ParameterFile f = open("[P]\nLevel   =  3  \n\tTab\t= \tx\t\nEmpty =\nA = b = c\n");
  ASSERT_EQ(f.findParagraph("P"), 1);
  EXPECT_STREQ(f.getText("Level", "-"), "3");
  EXPECT_EQ(f.indexOf("level"), NoIndex);
  EXPECT_EQ(f.indexOf("Level"), 0u);
  // Only spaces are trimmed, not tabs.
  EXPECT_STREQ(f.getText("\tTab\t", "-"), "\tx\t");
  EXPECT_STREQ(f.getText("A", "-"), "b = c");
  // Present with an empty value: the empty text, 0 and off, not the default.
  EXPECT_STREQ(f.getText("Empty", "-"), "");
  EXPECT_EQ(f.getNumber("Empty", 5), 0);
  EXPECT_EQ(f.getFlag("Empty", 1), 0);
}

TEST_F(ParameterFileTest, NumbersAndFlagsOfValueTexts) {
  ParameterFile f = open(
      "[P]\nH = 2 Reflections\nT = 1 s\nD = -1 Time dependent\nE = 1.5e2m\nU = 50 %\n"
      "N = none\nX = -.5\nI = inf\nZ = 0x10\nOn1 = on\nOn2 = TRUE\nOn3 = yEs\nOn4 = Ok\n"
      "Off1 = enabled\nOff2 = 2\nOff3 = On \n");
  ASSERT_EQ(f.findParagraph("P"), 1);
  EXPECT_EQ(f.getNumber("H", 0), 2);
  EXPECT_EQ(f.getNumber("T", 0), 1);
  EXPECT_EQ(f.getNumber("D", 0), -1);
  EXPECT_EQ(f.getNumber("E", 0), 150);
  EXPECT_EQ(f.getNumber("U", 0), 50);
  EXPECT_EQ(f.getNumber("N", 9), 0);
  EXPECT_EQ(f.getNumber("X", 9), -0.5);
  EXPECT_EQ(f.getNumber("I", 9), 0);
  EXPECT_EQ(f.getNumber("Z", 9), 0);
  EXPECT_EQ(f.getNumber("Missing", 9), 9);
  for (const char* key : {"On1", "On2", "On3", "On4", "Off3"})
    EXPECT_EQ(f.getFlag(key, 0), 1) << key;
  for (const char* key : {"Off1", "Off2"}) EXPECT_EQ(f.getFlag(key, 1), 0) << key;
  EXPECT_EQ(f.getFlag("Missing", 1), 1);
  EXPECT_EQ(f.getFlag("Missing", 0), 0);
}

TEST_F(ParameterFileTest, AParagraphEndsAtItsFirstLineWithoutAnEqualsSign) {
  ParameterFile f = open("[P]\nA = 1\n\nB = 2\n[Q]\nC = 3\n");
  ASSERT_EQ(f.findParagraph("P"), 1);
  EXPECT_EQ(f.indexOf("A"), 0u);
  EXPECT_EQ(f.indexOf("B"), NoIndex);
}

TEST_F(ParameterFileTest, KeysLeftOutByABlankLineAreWarnedAboutOnce) {
  const std::string warning = "WARNING: test.ini, line 3: the blank line ends the paragraph [P]; ";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"[P]\nA = 1\n\nB = 2\nC = 3\n[Q]\nD = 4\n",
       {warning + "B and every key after it are ignored"}},
      {"[P]\r\nA = 1\r\n  \r\n; note\r\n\r\nB = 2",
       {warning + "B and every key after it are ignored"}},
      {"[P]\nA = 1\n\n = 2\n", {warning + " = 2 and every key after it are ignored"}},
      // Nothing is lost: the next header, notes or the end follow the blank line.
      {"[P]\nA = 1\n\n[Q]\nB = 2\n", {}},
      {"[P]\nA = 1\n\nsome notes\n\n", {}},
      {"[P]\nA = 1\n\n", {}},
      {"[P]\nA = 1\nnotes\nB = 2\n", {}},
  };
  for (const auto& [content, boxes] : cases) {
    ParameterFile f = open(content);
    ASSERT_EQ(f.findParagraph("P"), 1) << content;
    EXPECT_EQ(f.keys.count(), 1u) << content;
    EXPECT_EQ(boxTexts(), boxes) << content;
    // Looking past the blank line leaves the stream as the paragraph left it.
    std::string line;
    ASSERT_TRUE(std::getline(f, line)) << content;
    EXPECT_EQ(line.substr(0, 5), "A = 1") << content;
    EXPECT_EQ(f.findParagraph("P"), 1) << content;
  }
}

TEST_F(ParameterFileTest, TheTableGrowsAndTheEarliestKeyWins) {
  ParameterFile f = open("[First]\nTime = 1\nTime = 3\n\n[Second]\nTime = 2\nLevel = 4\n\n");
  ASSERT_EQ(f.findParagraph("Second"), 1);
  ASSERT_EQ(f.findParagraph("First"), 1);
  EXPECT_EQ(f.keys.count(), 4u);
  EXPECT_EQ(f.getNumber("Time", 0), 2);
  EXPECT_EQ(f.getNumber("Level", 0), 4);
  // A missing paragraph leaves what was loaded.
  EXPECT_EQ(f.findParagraph("Third"), 0);
  EXPECT_EQ(f.getNumber("Level", 0), 4);
}

TEST_F(ParameterFileTest, DirectReadingContinuesWithTheParagraphsFirstLine) {
  ParameterFile f = open("[A]\nx = 1\n\n[Microphone_1]\nPosition = 1 2 3\nNext = 4\n\n");
  ASSERT_EQ(f.findParagraph("Microphone_1"), 1);
  std::string line;
  ASSERT_TRUE(std::getline(f, line));
  EXPECT_EQ(line, "Position = 1 2 3");
  ASSERT_EQ(f.findParagraph("A"), 1);
  double v = 0;
  ASSERT_EQ(f.skipToValue(), 1);
  f >> v;
  EXPECT_EQ(v, 1);
}

TEST_F(ParameterFileTest, AParagraphReachingTheEndOfTheFileLeavesTheStreamFailed) {
  for (const char* content : {"[A]\nx = 1\n\n[B]\ny = 2\n", "[A]\nx = 1\n\n[B]\ny = 2"}) {
    ParameterFile f = open(content);
    ASSERT_EQ(f.findParagraph("B"), 1) << content;
    EXPECT_EQ(f.getNumber("y", 0), 2);
    std::string line;
    EXPECT_FALSE(std::getline(f, line));
    EXPECT_EQ(f.findParagraph("A"), 0);
    EXPECT_EQ(f.indexOf("x"), NoIndex);
  }
  // With a blank line after the last key line the stream stays usable.
  ParameterFile g = open("[A]\nx = 1\n\n[B]\ny = 2\n\n");
  ASSERT_EQ(g.findParagraph("B"), 1);
  EXPECT_EQ(g.findParagraph("A"), 1);
}

TEST_F(ParameterFileTest, MissingFilesAndTheRememberedName) {
  // The library opened VELTROX.INI at attach: it is the remembered name.
  EXPECT_EQ(ParameterFile::rememberedName(), "VELTROX.INI");
  scope.dir.write("VELTROX.INI", "[Parameters]\nLevel = 5\n\n");
  scope.windows.boxes.clear();
  ParameterFile byEmptyName("", boxDiagnostics());
  ASSERT_EQ(byEmptyName.findParagraph("Parameters"), 1);
  EXPECT_EQ(byEmptyName.getNumber("Level", 0), 5);

  ParameterFile missing("absent.ini", boxDiagnostics());
  EXPECT_TRUE(missing.fail());
  EXPECT_EQ(missing.findParagraph("Parameters"), 0);
  EXPECT_EQ(missing.getNumber("Level", 8), 8);
  std::filesystem::create_directory("adir");
  ParameterFile directory("adir", boxDiagnostics());
  EXPECT_EQ(directory.findParagraph("Parameters"), 0);
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                            "ERROR: Can't find file absent.ini",
                            "ERROR: Can't find the paragraph [Parameters]",
                            "ERROR: Can't find file adir",
                            "ERROR: Can't find the paragraph [Parameters]",
                        }));
}

TEST_F(ParameterFileTest, TheFirstNameGivenIsRemembered) {
  ParameterFile::forgetRememberedName();
  scope.dir.write("first.ini", "[P]\nK = first\n");
  { ParameterFile f("first.ini", boxDiagnostics()); }
  { ParameterFile g("other.ini", boxDiagnostics()); }
  EXPECT_EQ(ParameterFile::rememberedName(), "first.ini");
  ParameterFile h(nullptr, boxDiagnostics());
  ASSERT_EQ(h.findParagraph("P"), 1);
  EXPECT_STREQ(h.getText("K", ""), "first");
}

TEST_F(ParameterFileTest, LongLinesAndOddBytesAreReadWhole) {
  const std::string longValue(5000, 'v');
  ParameterFile f = open("[P]\nLong = " + longValue + "\nName = caf\xc3\xa9\nNext = 1\n\n");
  ASSERT_EQ(f.findParagraph("P"), 1);
  EXPECT_EQ(std::string(f.getText("Long", "")), longValue);
  EXPECT_STREQ(f.getText("Name", ""), "caf\xc3\xa9");
  EXPECT_EQ(f.getNumber("Next", 0), 1);
}

TEST_F(ParameterFileTest, SkipToValueStopsAtTheNextParagraphAndSkipLineAtTheEnd) {
  ParameterFile f = open("[M]\nPosition = 1 2 3\nDirect = 0.5\n[End]\n");
  ASSERT_EQ(f.findParagraph("M"), 1);
  double x = 0;
  ASSERT_EQ(f.skipToValue(), 1);
  f >> x;
  EXPECT_EQ(x, 1);
  f.skipLine();
  ASSERT_EQ(f.skipToValue(), 1);
  f >> x;
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(f.skipToValue(), 0);
  // Now at the end: reads fail and so does the next search for a value.
  std::string line;
  EXPECT_FALSE(std::getline(f, line));
  EXPECT_EQ(f.skipToValue(), 0);

  ParameterFile h = open("one\ntwo");
  h.skipLine();
  EXPECT_THROW(h.skipLine(), FatalError);
  EXPECT_EQ(scope.windows.boxes.back().text, "Unexpected End of File");
}

TEST_F(ParameterFileTest, TimeTextIsInTheClassicLocale) {
  const std::string date = ParameterFile::timeText("%b %d %Y");
  EXPECT_TRUE(std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                "[0-3][0-9] [0-9]{4}")))
      << date;
  EXPECT_TRUE(std::regex_match(std::string(ParameterFile::timeText("%H:%M:%S")),
                               std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
  const std::string longFormat(200, 'x');
  EXPECT_EQ(std::string(ParameterFile::timeText(longFormat.c_str())).size(), 126u);
}

}  // namespace
}  // namespace veltrox
