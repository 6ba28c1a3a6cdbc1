/*
 * Pins down how trace settings get their values and give them back. Values start from defaults,
 * are filled from the [Parameters] paragraph of a file, and are then overridden by command line
 * switches; the tests follow each stage, then the written parameter block, its reading back, and
 * the file names derived from the model name and source number. Most tests first build a
 * ScopedLibrary and then work on the settings held by the library, while a few use a separate
 * TraceSettings to keep the two apart.
 */
#include "settings/trace_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "foundation/parameter_file.h"
#include "results/results_file_name.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/key_table.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

// Looks the object up anew at each call, so it follows the library in place at that moment. Tests
// build their ScopedLibrary before calling it.
TraceSettings& settings() {
  return *library().settings;
}

// Both boxes come from building the scope without a parameter file: one for the file, one for the
// paragraph. Tests that count boxes later clear these two first.
TEST(TraceSettingsLoad, WithoutAParameterFileTheDefaultsApply) {
  ScopedLibrary scope;
  ASSERT_EQ(scope.windows.boxes.size(), 2u);
  EXPECT_EQ(scope.windows.boxes[0].text, "Can't find file VELTROX.INI");
  EXPECT_EQ(scope.windows.boxes[1].text, "Can't find the paragraph [Parameters]");
  EXPECT_EQ(scope.windows.boxes[1].caption, "ERROR");
  const TraceSettings& s = settings();
  EXPECT_EQ(s.Version, 1.6);
  EXPECT_EQ(s.Level, 0);
  EXPECT_EQ(s.Time, 1.0);
  EXPECT_EQ(s.Precision, 0.001);
  EXPECT_EQ(s.History, -1);
  EXPECT_EQ(s.Humidity, 50.0);
  EXPECT_EQ(s.Temperature, 20.0);
  EXPECT_NEAR(s.SoundSpeed, 343.29, 0.005);
  EXPECT_EQ(s.Alfa, 1.6);
  EXPECT_EQ(s.Beta, 0.4);
  EXPECT_EQ(s.SaveAll, 1);
  EXPECT_EQ(s.Diffraction, 1);
  EXPECT_EQ(s.Format, 1.0f);
  EXPECT_EQ(s.ErrorLog, 0);
  EXPECT_EQ(s.HitLevel, -1);
  EXPECT_EQ(s.RandomizeAfter, -1);
  EXPECT_EQ(s.SaveDiffuseHits, 0);
  EXPECT_EQ(s.Diffusion, 1);
  EXPECT_EQ(s.Threads, 0);
  EXPECT_EQ(s.Balloon, 0);
  EXPECT_TRUE(s.Author.empty());
  EXPECT_TRUE(s.ModelFile.empty());
}

// The key table holds the one default of every key: fresh settings have
// what a parameter file without the keys gives, but for Beta, which stays -1
// until the first read.
TEST(TraceSettingsLoad, FreshSettingsHoldTheDefaultsOfTheKeyTable) {
  ScopedLibrary scope;  // no VELTROX.INI: every key read at its default
  TraceSettings fresh;
  EXPECT_EQ(fresh.Beta, -1.0);
  EXPECT_EQ(fresh.Alfa, 1.6);
  // Beta is the one written value that differs before a first read, so it is copied over;
  // otherwise the two blocks compared below could not be equal.
  fresh.Beta = settings().Beta;
  std::ostringstream freshBlock, readBlock;
  fresh.writeParameters(freshBlock);
  settings().writeParameters(readBlock);
  EXPECT_EQ(freshBlock.str(), readBlock.str());
  // These two have no line in the written block, so comparing the texts would not notice a
  // difference in them.
  EXPECT_EQ(fresh.SaveDiffuseHits, settings().SaveDiffuseHits);
  EXPECT_EQ(fresh.Threads, settings().Threads);
  EXPECT_EQ(fresh.SoundSpeed, 20.05 * std::sqrt(20.0 + 273.16));
}

// Values carry units, fractions and several spellings of on and off on purpose. Level 2.9 is cut
// to 2, humidity 3 is raised to 5, and the sound speed in the file is ignored: 20.05 * sqrt(30 +
// 273.16) gives 349.10 instead of 1.
TEST(TraceSettingsLoad, TheParameterFileFillsTheSettings) {
  ScopedLibrary scope(std::map<std::string, std::string>{
      {"VELTROX.INI",
       "[Parameters]\r\n"
       "Level = 2.9\r\nTime = 2 s\r\nPrecision = 0.002 s\r\nHistory = 3 Reflections\r\n"
       "Humidity = 3 %\r\nTemperature = 30 C\r\nAlfa = 2\r\nBeta = 0.5\r\n"
       "SaveAll = Off\r\nDiffraction = -1\r\nFormat = 1.2\r\nErrorLog = yes\r\n"
       "HitLevel = 1e20\r\nRandomizeAfter = 4\r\nSaveDiffuseHits = TRUE\r\n"
       "Diffusion = 0\r\nAuthor = A. Writer\r\nSoundSpeed = 1 m/s\r\nThreads = 3\r\n\r\n"}});
  EXPECT_TRUE(scope.windows.boxes.empty());
  TraceSettings& s = settings();
  EXPECT_EQ(s.Level, 2);
  EXPECT_EQ(s.Time, 2.0);
  EXPECT_EQ(s.Precision, 0.002);
  EXPECT_EQ(s.History, 3);
  EXPECT_EQ(s.Humidity, 5.0);
  EXPECT_EQ(s.Temperature, 30.0);
  EXPECT_NEAR(s.SoundSpeed, 349.10, 0.005);  // derived, never read
  EXPECT_EQ(s.Alfa, 2.0);
  EXPECT_EQ(s.Beta, 0.5);
  EXPECT_EQ(s.SaveAll, 0);
  EXPECT_EQ(s.Diffraction, 65535);  // the low 16 bits of -1
  EXPECT_EQ(s.Format, 1.2f);
  EXPECT_EQ(s.ErrorLog, 1);
  EXPECT_EQ(s.HitLevel, INT32_MAX);  // out of range saturates
  EXPECT_EQ(s.RandomizeAfter, 4);
  EXPECT_EQ(s.SaveDiffuseHits, 1);
  EXPECT_EQ(s.Diffusion, 0);
  EXPECT_EQ(s.Author, "A. Writer");
  EXPECT_EQ(s.Threads, 3);

  // A later read (a sum reading a results file) keeps Alfa and Beta, and
  // the Author when the file has none.
  scope.dir.write("room.__a", "[Parameters]\nLevel = 1\nAlfa = 9\nBeta = 9\n\n");
  ParameterFile results("room.__a", boxDiagnostics());
  EXPECT_EQ(s.readParameters(results), 1);
  EXPECT_EQ(s.Level, 1);
  EXPECT_EQ(s.Alfa, 2.0);
  EXPECT_EQ(s.Beta, 0.5);
  EXPECT_EQ(s.Author, "A. Writer");
  EXPECT_EQ(s.SaveAll, 1);  // absent: the default

  scope.dir.write("empty.ini", "[Other]\n");
  ParameterFile none("empty.ini", boxDiagnostics());
  // A file without the paragraph is reported by the 0, yet the settings do not stay as they were:
  // Level goes from 1 back to its default 0.
  EXPECT_EQ(s.readParameters(none), 0);
  EXPECT_EQ(s.Level, 0);
}

// Pairs one command line word with the condition that must hold after parsing it. A condition
// rather than a value lets one table cover fields of different types, and two fields at once for
// -C.
struct SwitchCase {
  const char* line;
  std::function<bool(const TraceSettings&)> holds;
};

// 1e309 is above the largest double, about 1.8e308. The expected 65535 is also the low 16 bits of
// INT32_MAX (0x7FFFFFFF), the value at which an oversized HitLevel saturates.
TEST(TraceSettingsLoad, ADiffractionBeyondEveryNumberSaturates) {
  ScopedLibrary scope(
      std::map<std::string, std::string>{{"VELTROX.INI", "[Parameters]\nDiffraction = 1e309\n"}});
  EXPECT_EQ(settings().Diffraction, 65535);
}

// Each case changes one field of otherwise default settings. The limits matter: -273.15 is refused
// and -273.1 accepted, and a Time of 0 is usable while a Precision of 0 is not. NaN has its own
// cases because it compares false with every number, so a plain "below the limit" test would let
// it pass.
TEST(TraceSettingsValues, ValuesNoRunCanUseAreNamed) {
  ScopedLibrary scope;
  struct Case {
    void (*set)(TraceSettings&);
    const char* message;  // empty: usable
  };
  const Case cases[] = {
      {[](TraceSettings&) {}, ""},
      {[](TraceSettings& s) { s.setTemperature(-273.15); },
       "Temperature -273.15 C is not a temperature above absolute zero (-273.15 C)"},
      {[](TraceSettings& s) { s.setTemperature(-273.1); }, ""},
      {[](TraceSettings& s) { s.setTemperature(NAN); }, "Temperature nan C is not"},
      {[](TraceSettings& s) { s.setTemperature(HUGE_VAL); }, "Temperature inf C is not"},
      {[](TraceSettings& s) { s.Precision = 0; }, "Precision 0 s is not a time above zero"},
      {[](TraceSettings& s) { s.Precision = NAN; }, "Precision nan s is not"},
      {[](TraceSettings& s) { s.Precision = 1e-9; }, ""},
      {[](TraceSettings& s) { s.Time = NAN; }, "Time nan s is not a number of seconds"},
      {[](TraceSettings& s) { s.Time = -HUGE_VAL; }, "Time -inf s is not"},
      {[](TraceSettings& s) { s.Time = 0; }, ""},
  };
  for (const Case& c : cases) {
    TraceSettings s;
    c.set(s);
    const std::string text = s.unusableValue();
    // Usable values need an exact comparison: an empty prefix is found at position 0 of every
    // text, so the prefix check below would accept whatever message came back.
    if (*c.message == '\0')
      EXPECT_EQ(text, "");
    else
      EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
  }
}

// Switch letters work in either case and trailing units are skipped. Out of range input is
// adjusted: -D65537 keeps its low 16 bits, 1, and -F1e99 must stay finite although a float ends
// near 3.4e38. On and off switches are read as numbers, so -A without a value and -Nyes both give
// 0, whereas "yes" in a parameter file gives 1.
TEST(TraceSettingsCommandLine, Switches) {
  const SwitchCase cases[] = {
      {"-L2", [](auto& s) { return s.Level == 2; }},
      {"-l-3", [](auto& s) { return s.Level == -3; }},
      {"-L99999999999", [](auto& s) { return s.Level == INT32_MAX; }},
      {"-T0.5", [](auto& s) { return s.Time == 0.5; }},
      {"-T1e-1s", [](auto& s) { return s.Time == 0.1; }},
      {"-Tx", [](auto& s) { return s.Time == 0.0; }},
      {"-P0.002", [](auto& s) { return s.Precision == 0.002; }},
      {"-h3", [](auto& s) { return s.History == 3; }},
      {"-S-1", [](auto& s) { return s.HitLevel == -1; }},
      {"-S2", [](auto& s) { return s.HitLevel == 2; }},
      {"-R4", [](auto& s) { return s.RandomizeAfter == 4; }},
      {"-U2", [](auto& s) { return s.Humidity == 5.0; }},
      {"-U70", [](auto& s) { return s.Humidity == 70.0; }},
      {"-C30",
       [](auto& s) { return s.Temperature == 30 && std::abs(s.SoundSpeed - 349.10) < 5e-3; }},
      {"-C0", [](auto& s) { return s.Temperature == 0 && std::abs(s.SoundSpeed - 331.38) < 5e-3; }},
      {"-D2", [](auto& s) { return s.Diffraction == 2; }},
      {"-D65537", [](auto& s) { return s.Diffraction == 1; }},
      {"-F1.2", [](auto& s) { return s.Format == 1.2f; }},
      {"-F1e99", [](auto& s) { return std::isfinite(s.Format); }},
      {"-A", [](auto& s) { return s.SaveAll == 0; }},
      {"-A1", [](auto& s) { return s.SaveAll == 1; }},
      {"-a0", [](auto& s) { return s.SaveAll == 0; }},
      {"-B1", [](auto& s) { return s.Balloon == 1; }},
      {"-E7", [](auto& s) { return s.ErrorLog == 1; }},
      {"-N0", [](auto& s) { return s.Diffusion == 0; }},
      {"-Nyes", [](auto& s) { return s.Diffusion == 0; }},
  };
  for (const auto& c : cases) {
    // A new library for each case, since parsed values would otherwise carry over and let a later
    // case pass on an earlier one's result.
    ScopedLibrary scope;
    // Drops the boxes raised by the missing parameter file, so the check at the end of the loop
    // sees only what parsing raised.
    scope.windows.boxes.clear();
    EXPECT_EQ(settings().parseCommandLine(c.line, boxDiagnostics()), 1) << c.line;
    EXPECT_TRUE(c.holds(settings())) << c.line;
    EXPECT_TRUE(scope.windows.boxes.empty()) << c.line;
  }
}

TEST(TraceSettingsCommandLine, ValuesPersistFromCallToCall) {
  ScopedLibrary scope;
  TraceSettings& s = settings();
  EXPECT_EQ(s.parseCommandLine("hall -L2 -T0.5", boxDiagnostics()), 1);
  EXPECT_STREQ(s.ModelFile.c_str(), "hall.ray");
  EXPECT_EQ(s.parseCommandLine("hall", boxDiagnostics()), 1);
  EXPECT_EQ(s.Level, 2);
  EXPECT_EQ(s.Time, 0.5);
  // A tab separates words just as a space does, and names may follow switches.
  EXPECT_EQ(s.parseCommandLine("-L1 other.txt\tthird", boxDiagnostics()), 1);
  EXPECT_STREQ(s.ModelFile.c_str(), "third.ray");  // a later name replaces an earlier one
}

// Quotes of either kind keep spaces in a name, and an unclosed one runs to the end of the line.
// The extension is replaced whatever it was, but a dot in a directory name, as in Rooms.v2, does
// not count as one. Bytes outside ASCII pass through unchanged.
TEST(TraceSettingsCommandLine, ModelFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"My Room.RAY\" -h3", "My Room.ray"},
      {"'rooms/Big Hall' -L1", "rooms/Big Hall.ray"},
      {"\"unclosed name", "unclosed name.ray"},
      // On POSIX a word starting with "/" is a path, and its case is kept.
      {"/home/u/Rooms/Hall.RAY", "/home/u/Rooms/Hall.ray"},
      {"../Rooms.v2/Hall", "../Rooms.v2/Hall.ray"},
      {"hall.dxf", "hall.ray"},
      {"Salle-\xc3\xa9t\xc3\xa9 -L1", "Salle-\xc3\xa9t\xc3\xa9.ray"},
  };
  for (const auto& [line, model] : cases) {
    ScopedLibrary scope;
    EXPECT_EQ(settings().parseCommandLine(line, boxDiagnostics()), 1) << line;
    EXPECT_STREQ(settings().ModelFile.c_str(), model) << line;
  }
  ScopedLibrary scope;
  settings().parseCommandLine("\"My Room.RAY\" -h3", boxDiagnostics());
  EXPECT_EQ(settings().History, 3);
  // Far longer than a usual path buffer, to show that the name is not cut short.
  const std::string longName(10000, 'r');
  EXPECT_EQ(settings().parseCommandLine((longName + " -L1").c_str(), boxDiagnostics()), 1);
  EXPECT_EQ(settings().ModelFile.str(), longName + ".ray");
}

// Words are handled from left to right and parsing stops at the first bad one. The model name
// before -K1 is therefore kept, while -L3 after it has no effect and Level stays 7. The message
// shows the word without its dash, which leaves nothing to show for a lone "-".
TEST(TraceSettingsCommandLine, AnInvalidSwitchShowsItsWordAndTheUsageText) {
  ScopedLibrary scope;
  TraceSettings& s = settings();
  s.Level = 7;
  scope.windows.boxes.clear();
  EXPECT_EQ(s.parseCommandLine("hall -K1 -L3", boxDiagnostics()), 0);
  ASSERT_EQ(scope.windows.boxes.size(), 1u);
  EXPECT_EQ(scope.windows.boxes[0].caption, "ERROR");
  EXPECT_EQ(scope.windows.boxes[0].text, "Invalid parameter: K1\n" + usageText());
  EXPECT_EQ(s.Level, 7);
  EXPECT_STREQ(s.ModelFile.c_str(), "hall.ray");

  scope.windows.boxes.clear();
  EXPECT_EQ(s.parseCommandLine("-", boxDiagnostics()), 0);
  ASSERT_EQ(scope.windows.boxes.size(), 1u);
  EXPECT_EQ(scope.windows.boxes[0].text, "Invalid parameter: \n" + usageText());
}

TEST(TraceSettingsCommandLine, AnEmptyLineShowsTheUsageTextAndChangesNothing) {
  // The cast is needed: a bare nullptr has a type of its own, and the list's element type could
  // not be deduced.
  for (const char* line : {"", " \t\r\n\v\f ", static_cast<const char*>(nullptr)}) {
    ScopedLibrary scope;
    scope.windows.boxes.clear();
    EXPECT_EQ(settings().parseCommandLine(line, boxDiagnostics()), 0);
    ASSERT_EQ(scope.windows.boxes.size(), 1u);
    EXPECT_EQ(scope.windows.boxes[0].text, usageText());
    EXPECT_TRUE(settings().ModelFile.empty());
  }
  const std::string& usage = usageText();
  // Longer than a formatted message may be, and shown whole.
  EXPECT_GT(usage.size(), MessageLimit);
  EXPECT_EQ(usage.rfind("Veltrox Trace parameters:\n"
                        "filename[.ray] -Ab -Bb -Cn -Dn -Eb -Fn -Hn -Kn -Ln -Pn -Sn -Tn -Un\n"
                        "Ab\tsave the results in a separate file for each source\n",
                        0),
            0u);
  // Two heading lines and one for each of the 14 switches.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 16);
  EXPECT_NE(usage.find("\nHn\tmaximun rays History (-1 = time)\n"), std::string::npos);
  EXPECT_TRUE(usage.ends_with("\nUn\thUmidity (1-100)\n"));
}

// The usage text is made from the key table: every switch once, in letter
// order, each with its help.
TEST(TraceSettingsCommandLine, TheUsageTextListsTheSwitchesOfTheKeyTable) {
  EXPECT_EQ(usageText(),
            "Veltrox Trace parameters:\n"
            "filename[.ray] -Ab -Bb -Cn -Dn -Eb -Fn -Hn -Kn -Ln -Pn -Sn -Tn -Un\n"
            "Ab\tsave the results in a separate file for each source\n"
            "Bb\tdisable/enable generation of speaker Balloon file\n"
            "Cn\ttemperature in Celsius grades (default=20)\n"
            "Dn\tcalculate Diffraction for 0, 1 or 2 edges\n"
            "Eb\tdisable/enable logging of Escaped rays\n"
            "Fn\tsave results in the Format of version n\n"
            "Hn\tmaximun rays History (-1 = time)\n"
            "Ln\tLevel of balloon subdivision\n"
            "Nb\tdisable/enable diffusion\n"
            "Pn\tPrecision of time classes\n"
            "Rn\tRandomize after nth specular reflection\n"
            "Sn\tSave hit of level <= n\n"
            "Tn\tfollow rays for a Time of n seconds\n"
            "Un\thUmidity (1-100)\n");
  // The first argument is put before each line and the second takes the place of the tab. The
  // length is 2 + 2 + 3 + 51 + 1 = 59 with the line end.
  EXPECT_EQ(switchLines("  ", "   ").substr(0, 59),
            "  Ab   save the results in a separate file for each source\n");
}

// The 62 leading words make -L2 the sixty-third, the last one to count. The unfinished -K would be
// refused if it were looked at, so the result 1 shows that the rest is not even checked.
TEST(TraceSettingsCommandLine, WordsAfterTheSixtyThirdAreIgnored) {
  ScopedLibrary scope;
  std::string line;
  for (int i = 0; i < 62; ++i) line += "-L1 ";
  EXPECT_EQ(settings().parseCommandLine((line + "-L2 -L3 -K").c_str(), boxDiagnostics()), 1);
  EXPECT_EQ(settings().Level, 2);
}

// Compares the whole text, so the order of keys, the padding, the units and the closing blank line
// are all fixed. Numbers have six significant digits, as in 343.294, but Format keeps its decimal
// in 1.0.
TEST(TraceSettingsParameters, TheBlockAsWritten) {
  ScopedLibrary scope;
  std::ostringstream out;
  settings().writeParameters(out);
  EXPECT_EQ(out.str(),
            "[Parameters]\n"
            "Level          = 0\n"
            "Time           = 1 s\n"
            "Precision      = 0.001 s\n"
            "History        = -1 Time dependent\n"
            "Humidity       = 50 %\n"
            "Temperature    = 20 C\n"
            "SoundSpeed     = 343.294 m/s\n"
            "Alfa           = 1.6\n"
            "Beta           = 0.4\n"
            "Diffraction    = 1\n"
            "Diffusion      = On\n"
            "Format         = 1.0\n"
            "ErrorLog       = Off\n"
            "HitLevel       = -1\n"
            "RandomizeAfter = -1\n"
            "SaveAll        = On\n"
            "EnergyRules    = Physical\n"
            "LateRain       = On\n"
            "\n");
  // Under the literal rules the block is what such files have always held.
  settings().EnergyRules = EnergyRule::Literal;
  std::ostringstream literal;
  // Ending right after SaveAll means that both the EnergyRules and the LateRain lines are gone.
  settings().writeParameters(literal);
  EXPECT_TRUE(literal.str().ends_with("SaveAll        = On\n\n")) << literal.str();
}

// The number is what counts on reading; the words follow it. The plural is used only above 1, so
// -2 takes the singular.
TEST(TraceSettingsParameters, HistoryWords) {
  const std::pair<int, const char*> cases[] = {
      {-1, "-1 Time dependent"}, {0, "0 Direct wave"},  {1, "1 Reflection"},
      {3, "3 Reflections"},      {-2, "-2 Reflection"},
  };
  ScopedLibrary scope;
  for (const auto& [history, text] : cases) {
    settings().History = history;
    std::ostringstream out;
    settings().writeParameters(out);
    EXPECT_NE(out.str().find(std::string("\nHistory        = ") + text + "\n"), std::string::npos)
        << history;
  }
}

// Reads into a separate object, so the values can come only from the file and not from the
// settings that wrote it. Humidity is expected as 5 because -U1 was already raised before writing,
// and Time comes back as 0.333333, within 1e-6 of a third.
TEST(TraceSettingsParameters, WhatIsWrittenReadsBack) {
  ScopedLibrary scope;
  TraceSettings& s = settings();
  EXPECT_EQ(s.parseCommandLine("x -L3 -T2.5 -P0.0005 -H12 -U1 -C25.5 -D2 -N0 -F1.2 -E1 -S3 -R5 -A0",
                               boxDiagnostics()),
            1);
  s.Time = 1.0 / 3.0;  // six significant digits are what the block keeps
  std::ostringstream out;
  s.writeParameters(out);
  scope.dir.write("x.___", out.str());

  TraceSettings t;
  ParameterFile file("x.___", boxDiagnostics());
  ASSERT_EQ(t.readParameters(file), 1);
  EXPECT_EQ(t.Level, 3);
  EXPECT_NEAR(t.Time, 1.0 / 3.0, 1e-6);
  EXPECT_EQ(t.Precision, 0.0005);
  EXPECT_EQ(t.History, 12);
  EXPECT_EQ(t.Humidity, 5);
  EXPECT_EQ(t.Temperature, 25.5);
  EXPECT_EQ(t.Diffraction, 2);
  EXPECT_EQ(t.Diffusion, 0);
  EXPECT_EQ(t.Format, 1.2f);
  EXPECT_EQ(t.ErrorLog, 1);
  EXPECT_EQ(t.HitLevel, 3);
  EXPECT_EQ(t.RandomizeAfter, 5);
  EXPECT_EQ(t.SaveAll, 0);
}

// Letters count a to z, then aa, with no zero digit: 26 + 26 * 26 = 702 sources fit in two
// letters, so 701 is zz and 702 is aaa. Underscores pad to three characters, and at least one
// stays in front, even of longer tags.
TEST(TraceSettingsFiles, SourceTags) {
  const std::pair<unsigned, const char*> cases[] = {
      {0, "__a"},  {1, "__b"},   {25, "__z"},   {26, "_aa"},      {27, "_ab"},
      {52, "_ba"}, {701, "_zz"}, {702, "_aaa"}, {65535, "_crxp"},
  };
  for (const auto& [source, tag] : cases) EXPECT_EQ(sourceTag(source), tag) << source;
}

// A hit file has the tag of its results file with the first underscore turned into "@". With
// SaveAll at 0 the source number drops out, and all sources share one name of each kind.
TEST(TraceSettingsFiles, ResultsAndHitFileNames) {
  ScopedLibrary scope;
  TraceSettings& s = settings();
  s.setModelFile("rooms/hall.ray");
  EXPECT_EQ(resultsFileName(s, 0), "rooms/hall.__a");
  EXPECT_EQ(hitFileName(s, 0), "rooms/hall.@_a");
  EXPECT_EQ(resultsFileName(s, 26), "rooms/hall._aa");
  EXPECT_EQ(hitFileName(s, 26), "rooms/hall.@aa");
  EXPECT_EQ(hitFileName(s, 702), "rooms/hall.@aaa");
  s.SaveAll = 0;
  for (unsigned source : {0u, 1u, 26u}) {
    EXPECT_EQ(resultsFileName(s, source), "rooms/hall.___");
    EXPECT_EQ(hitFileName(s, source), "rooms/hall.@__");
  }
}

}  // namespace
}  // namespace veltrox
