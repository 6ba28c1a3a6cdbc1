/*
 * Runs the report command inside the test process and holds its exit status, both output streams
 * and the files it writes against hand-worked values. run() turns a list of words into an argument
 * array and returns an Outcome. Most tests read the same labelled results file, whose few arrivals
 * are simple enough to work out by hand, as text, JSON, CSV or pictures. Tests that write files
 * create a TempDir first and keep it to the end, because they name files relative to the working
 * directory and look for them through that object. The last two tests cover input and words that
 * must be refused.
 */
#include "analysis/report_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

#include "json_value.h"
#include "run/messages.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

// Starts from the source directory, not the working directory, so the data is found while a test
// works in a TempDir.
std::string fixture(const std::string& name) {
  return std::string(VELTROX_SOURCE_DIR) + "/tests/analysis/data/" + name;
}

// Binary mode keeps the bytes as stored, which matters where a test cuts and patches the content.
// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one call of the command leaves behind: its exit status and the full text of each stream.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The words are taken by value because the argument array needs writable characters; the pointers
// refer to this copy, which lives until the command has returned.
Outcome run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The first word is an argument already, with no program name before it, and an empty list gives
  // a count of 0.
  const int status = reportCommand(static_cast<int>(argv.size()), argv.data(), boxDiagnostics());
  Outcome o{status, ::testing::internal::GetCapturedStdout(),
            ::testing::internal::GetCapturedStderr()};
  return o;
}

// Searches on from one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". The text sought must not be empty.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pins the text report of two receivers: the table rows, the reasons given for missing values and
// where the general notes stand.
TEST(ReportText, TablePerReceiverWithReasonsOnce) {
  const Outcome o = run({fixture("labelled.__a")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The capital and the trailing space pick out the receiver headings; the summary line's
  // "receivers" does not match.
  EXPECT_EQ(count(o.out, "Receiver "), 2u);
  EXPECT_NE(o.out.find(
                "Receiver 1 at (2, 3, 1.2), axis (0.707107, 0.707107, 0), direct sound at 2.50 ms"),
            std::string::npos);
  // Receiver 1: 1 and 0.5 three classes apart: everything is early.
  EXPECT_NE(o.out.find("\n   1 kHz        -        -        -     +inf     +inf    1.000      1.0"),
            std::string::npos)
      << o.out;
  // 100 dB of power, 1.5 units of energy: G = 10 lg(1.5 / (1e10 / 400π)).
  const double g = 10.0 * std::log10(1.5 / (1e10 / (400.0 * std::numbers::pi)));
  // The value is about -67.25, six characters and the terminator, so 16 are enough.
  char expected[16];
  std::snprintf(expected, sizeof expected, "%.2f", g);
  EXPECT_NE(o.out.find(expected), std::string::npos) << expected;
  EXPECT_EQ(count(o.out, "C80 is +inf"), 2u);  // once per receiver
  EXPECT_NE(o.out.find("16 kHz: no G, the source power is not positive there"), std::string::npos);
  // Nine of the ten octave bands; 1 kHz is left out because both arrivals lie there.
  EXPECT_NE(
      o.out.find(
          "31.5 Hz, 63 Hz, 125 Hz, 250 Hz, 500 Hz, 2 kHz, 4 kHz, 8 kHz and 16 kHz hold no energy"),
      std::string::npos);
  // What holds for every receiver is said once, at the end.
  EXPECT_EQ(count(o.out, "L is the linear total"), 1u);
  EXPECT_EQ(count(o.out, "LF, LFC and LE are stored per band"), 1u);
  // rfind gives the last place, so the note must follow the summary. Were the note absent, npos
  // would pass this comparison; the count of 1 above rules that out.
  EXPECT_GT(o.out.rfind("LF, LFC and LE are stored per band"),
            o.out.rfind("Summary of 2 receivers"));
}

// Covers a file without the lateral values and a summed file without source power, the latter read
// together with a second file in one call.
TEST(ReportText, OlderLayoutAndSummedFile) {
  const Outcome old = run({fixture("unlabelled.__a")});
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_NE(old.out.find("Format 1.0"), std::string::npos);
  EXPECT_EQ(count(old.out, "no LF and LE: the older layout"), 2u);
  // With the same reason in each band and total the bands are not listed one by one, and the note
  // appears once for the whole report.
  EXPECT_EQ(count(old.out, "Every band and total: C80 is +inf"), 1u);

  const Outcome sum = run({fixture("summed.___"), fixture("labelled.__a")});
  ASSERT_EQ(sum.status, 0) << sum.err;
  // One receiver from the summed file and two from the labelled one. The reason for the lack of G
  // belongs to the summed file alone.
  EXPECT_EQ(count(sum.out, "Receiver "), 3u);
  EXPECT_EQ(count(sum.out, "no G: the file names no source power"), 1u);
}

// The output goes through a parser, so this checks that it is well-formed JSON as well as what it
// holds.
TEST(ReportJson, ParsesBackWithNullsForMissingValues) {
  const Outcome o = run({fixture("labelled.__a"), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const testing::JsonValue root = testing::JsonParser::parse(o.out);
  const testing::JsonValue& file = root["files"][0];
  EXPECT_EQ(file["file"].text, fixture("labelled.__a"));
  EXPECT_EQ(file["model"].text, "hall.ray");
  EXPECT_EQ(file["precision"].number, 0.001);
  EXPECT_EQ(file["receivers"].items.size(), 2u);
  const testing::JsonValue& r1 = file["receivers"][0];
  EXPECT_EQ(r1["index"].number, 1);
  EXPECT_EQ(r1["axis"][0].number, 0.707107);
  EXPECT_EQ(r1["directTime"].number, 0.0025);
  ASSERT_EQ(r1["bands"].items.size(), 12u);
  // Index 5 is 1 kHz: the ten octave bands come first from 31.5 Hz at 0 to 16 kHz at 9, and two
  // totals follow at 10 and 11.
  const testing::JsonValue& k1 = r1["bands"][5];
  EXPECT_EQ(k1["band"].text, "1KHz");
  EXPECT_TRUE(k1["C80"].isNull());  // +inf has no JSON number
  EXPECT_TRUE(k1["T30"].isNull());
  EXPECT_EQ(k1["D50"].number, 1.0);
  // Energy 1 at 0 ms and 0.5 at 3 ms: (1 * 0 + 0.5 * 3) / 1.5 = 1 ms.
  EXPECT_NEAR(k1["Ts"].number, 0.001, 1e-12);
  EXPECT_EQ(k1["LF"].number, 0.15);
  // Index 9 is 16 kHz, where the source power is not positive. Index 10 is a total, and LF exists
  // per band only.
  EXPECT_EQ(r1["bands"][9]["G"].isNull(), true);
  EXPECT_TRUE(r1["bands"][10]["LF"].isNull());
  EXPECT_FALSE(r1["notes"].items.empty());
  // Receiver 2 holds energy in 1 kHz only; its other bands are all null.
  const testing::JsonValue& r2 = file["receivers"][1];
  EXPECT_TRUE(r2["bands"][0]["D50"].isNull());
  EXPECT_TRUE(r2["bands"][5]["C50"].isNull());  // both arrivals are early
  // Energies 2 and 1, the weaker one 5 ms later: (2 * 0 + 1 * 5) / 3 ms.
  EXPECT_NEAR(r2["bands"][5]["Ts"].number, 0.005 / 3.0, 1e-9);
}

// Rows are picked by index: 0 is the header, 1 to 12 receiver 1, 13 to 24 receiver 2, 25 to 36 the
// counts and 37 to 48 the means. A change in row order or in the number of bands shifts these
// indices.
TEST(ReportCsv, OneRowPerBandNotesOnTheFirst) {
  const Outcome o = run({fixture("labelled.__a"), "--csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  // Two receivers, then the summary's count, mean, sd, min and max rows.
  ASSERT_EQ(rows.size(), 1u + 2u * 12u + 5u * 12u);
  // The column order is part of the format; the strings compared below count commas against it.
  EXPECT_EQ(rows[0], "file,receiver,band,T20,T30,EDT,C50,C80,D50,Ts,G,LF,LFC,LE,range,notes");
  std::string quoted = "\"";
  quoted += fixture("labelled.__a");
  // T20, T30 and EDT are empty for want of a decay, while C50 and C80 are written as inf, which
  // JSON has to replace by null.
  quoted += "\",1,1KHz,,,,inf,inf,1,0.001,";
  EXPECT_EQ(rows[6].rfind(quoted, 0), 0u) << rows[6];
  EXPECT_NE(rows[1].find("C80 is +inf"), std::string::npos);
  // The notes are the last column, so an empty one leaves the row ending in a comma.
  EXPECT_EQ(rows[2].back(), ',');
  EXPECT_NE(rows[1].find("LF, LFC and LE are stored per band"), std::string::npos);
  // 1 kHz: T30 at neither receiver, D50 1 at both, Ts 1 and 5/3 ms.
  std::string file = "\"";
  file += fixture("labelled.__a");
  file += '"';
  // Infinite C50 and C80 do not enter the statistics, so they count 0 like the three decay times,
  // and the other seven columns count 2.
  EXPECT_EQ(rows[25 + 5], file + ",n,1KHz,0,0,0,0,0,2,2,2,2,2,2,2,");
  // The mean Ts is (1 + 5/3) / 2 = 1.33333 ms, written in seconds.
  EXPECT_EQ(rows[25 + 12 + 5].rfind(file + ",mean,1KHz,,,,,,1,0.00133333,", 0), 0u) << rows[37 + 5];
  EXPECT_EQ(rows[25].rfind(file + ",n,31.5Hz,", 0), 0u);
  EXPECT_NE(rows[25].find("\"summary of 2 receivers\""), std::string::npos);
}

// Covers the pictures made without a model, and the refusal when two inputs would share picture
// names.
TEST(ReportSvg, OnePicturePerReceiver) {
  testing::TempDir dir;
  const Outcome o = run({fixture("labelled.__a"), "--svg", "plots"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* name :
       {"plots/labelled.__a.receiver1.svg", "plots/labelled.__a.receiver2.svg"}) {
    const std::string svg = dir.read(name);
    ASSERT_FALSE(svg.empty()) << name;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("time after the direct sound / s"), std::string::npos);
    EXPECT_NE(svg.find("level / dB"), std::string::npos);
    EXPECT_NE(svg.find("T30 fit"), std::string::npos);
    EXPECT_EQ(count(svg, "class=\"frame\""), 12u + 4u);  // the decay panels and band charts
    // The closing tag and its newline are seven characters; finding them at the end shows that the
    // picture was written out whole.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  }
  // And the file's overview; no plan view, its model not being beside it.
  EXPECT_FALSE(dir.read("plots/labelled.__a.overview.svg").empty());
  // Two receivers and the overview. Counting the directory's entries also catches a file that no
  // check names.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("plots"), {}), 3);
  std::string note = "no plan view of ";
  note += fixture("labelled.__a");
  note += ": its model hall.ray is not beside it";
  EXPECT_NE(o.err.find(note), std::string::npos) << o.err;

  // Two results files of one name would overwrite each other's pictures.
  std::filesystem::create_directory("other");
  std::filesystem::copy_file(fixture("labelled.__a"), "other/labelled.__a");
  // Picture names come from the file name without its directory, so both inputs would write the
  // same ones. The run is refused before the output directory exists.
  const Outcome twice = run({fixture("labelled.__a"), "other/labelled.__a", "--svg", "again"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("would replace another's"), std::string::npos) << twice.err;
  EXPECT_FALSE(dir.exists("again"));
}

// Curves are large, so the plain JSON must not hold them; with --curves each of the twelve bands
// and totals gets its own.
TEST(ReportJson, CurvesOnRequest) {
  const Outcome plain = run({fixture("labelled.__a"), "--json"});
  EXPECT_EQ(plain.out.find("\"curves\""), std::string::npos);
  const Outcome o = run({fixture("labelled.__a"), "--json", "--curves"});
  ASSERT_EQ(o.status, 0) << o.err;
  const testing::JsonValue root = testing::JsonParser::parse(o.out);
  const testing::JsonValue& r1 = root["files"][0]["receivers"][0];
  // The direct sound at 2.5 ms falls in class 2 of 1 ms each. The decay starts there, so 11
  // classes leave 9 decay values.
  EXPECT_EQ(r1["originClass"].number, 2);
  ASSERT_EQ(r1["curves"].items.size(), 12u);
  const testing::JsonValue& k1 = r1["curves"][5];
  EXPECT_EQ(k1["band"].text, "1KHz");
  // Every class of the file; the decay from the time origin on, in dB, null
  // once no energy follows.
  ASSERT_EQ(k1["histogram"].items.size(), 11u);
  EXPECT_EQ(k1["histogram"][2].number, 1.0);
  EXPECT_EQ(k1["histogram"][5].number, 0.5);
  ASSERT_EQ(k1["schroeder"].items.size(), 9u);
  EXPECT_EQ(k1["schroeder"][0].number, 0.0);
  // Past the direct sound 0.5 of the 1.5 remains, about -4.77 dB. That energy sits in class 5,
  // decay index 3, so index 4 is the first with nothing left and is null.
  EXPECT_NEAR(k1["schroeder"][1].number, 10 * std::log10(0.5 / 1.5), 1e-6);
  EXPECT_TRUE(k1["schroeder"][4].isNull());
  // The summary and the notes true of every receiver are there too.
  EXPECT_EQ(root["files"][0]["summary"]["receivers"].number, 2);
  EXPECT_EQ(root["files"][0]["summary"]["bands"][5]["D50"]["mean"].number, 1.0);
  EXPECT_EQ(root["files"][0]["sourceList"][0]["name"].text, "omni.spk");
  EXPECT_EQ(root["files"][0]["sourceList"][0]["position"][2].number, 1.0);
  EXPECT_EQ(root["notes"].items.size(), 2u);
}

// A file compared with itself must show no noticeable difference. The second pair has no LF in one
// file.
TEST(ReportCompare, TwoFilesReceiverByReceiver) {
  const Outcome o = run({"--compare", fixture("labelled.__a"), fixture("labelled.__a")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(count(o.out, "Receiver "), 2u);
  EXPECT_NE(o.out.find("0 of "), std::string::npos) << o.out;
  const Outcome csv =
      run({"--compare", fixture("labelled.__a"), fixture("unlabelled.__a"), "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(
      csv.out.rfind("fileA,fileB,receiver,band,parameter,A,B,difference,jnd,jnds,noticeable\n", 0),
      0u);
  // The header, then 2 receivers with 12 bands or totals and 10 parameters each, 241 lines. A
  // value absent from one file still gets its row.
  EXPECT_EQ(count(csv.out, "\n"), 1u + 2u * 12u * 10u);
  const Outcome bad = run({"--compare", fixture("labelled.__a"), "nowhere.__a"});
  EXPECT_EQ(bad.status, 1);
  // The first file is readable, yet nothing of it reaches the output once the second fails.
  EXPECT_EQ(bad.out, "");
}

// The model is written here: a 4 x 5 floor, one upright face 3 high along y = 0 and one source. In
// plan the upright face collapses to a line and is drawn as a wall.
TEST(ReportSvg, PlanViewFromTheModelGiven) {
  testing::TempDir dir;
  dir.write("box.ray",
            "EntityList\n Face 0 1 4  0 0 0  4 0 0  4 5 0  0 5 0\n"
            " Face 0 1 4  0 0 0  0 0 3  4 0 3  4 0 0\n Source 1 1 1  2 2 1  0 omni.spk\nEnd\n");
  const Outcome o =
      run({fixture("labelled.__a"), "--svg", "plots", "--model", "box.ray", "--map", "G@1k"});
  ASSERT_EQ(o.status, 0) << o.err;
  // With the model given by hand, the remark that it is not beside the results file must not
  // appear.
  EXPECT_EQ(o.err, "");
  const std::string plan = dir.read("plots/labelled.__a.plan.svg");
  EXPECT_NE(plan.find("receivers coloured by G at 1 kHz / dB"), std::string::npos);
  EXPECT_EQ(count(plan, "class=\"wall\""), 1u);
  EXPECT_EQ(count(plan, "class=\"face\""), 1u);
  EXPECT_EQ(count(plan, "class=\"source\""), 1u);
  EXPECT_EQ(count(plan, "<circle"), 2u);

  // An explicit map needs the model; without it nothing is written.
  const Outcome missing = run({fixture("summed.___"), "--svg", "more", "--map", "T30@1k"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no plan view: the file names no model (give it with --model)"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(dir.exists("more"));
  const Outcome broken = run({fixture("labelled.__a"), "--svg", "more", "--model", "nowhere.ray"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("nowhere.ray: cannot open the model"), std::string::npos);
}

// One unusable second file and a part of the message it must cause.
struct BadRun {
  const char* name;
  std::string content;  // written as the second file
  const char* message;
};

// Each bad file follows a good one, so the command has already begun its work when the failure
// comes and must take it back.
TEST(ReportBadInput, ExitOneAndNothingWritten) {
  const std::string good = slurp(fixture("labelled.__a"));
  std::string silent = good;
  // Receiver 2's two arrivals removed: a block without any energy.
  const std::size_t block2 = silent.find("[Microphone_2]");
  // The search starts at the second block so that receiver 1 keeps its energy. Each row is
  // replaced by one of equal length.
  for (const char* row : {" 0 0 0 0 0 2 0 0 0 0", " 0 0 0 0 0 1 0 0 0 0"}) {
    silent.replace(silent.find(row, block2), std::strlen(row), " 0 0 0 0 0 0 0 0 0 0");
  }
  // The truncated file ends before the row of class 5, the one holding 0.5, so classes 0 to 4 are
  // read: 5 of 11.
  const std::vector<BadRun> cases = {
      {"not results", "MODEL\nFACE 1 2 3\n", "not a results file"},
      {"truncated", good.substr(0, good.find(" 0.5 0.5")), "[Microphone_1] is cut short: 5 of 11"},
      {"silent receiver", silent, "[Microphone_2] holds no energy in any band"},
      {"no receivers", good.substr(0, good.find("[Microphone_1]")) + "[End]\n",
       "holds no receiver block"},
  };
  for (const BadRun& c : cases) {
    // A new directory for each case; the formats inside share it and rely on plots being gone
    // after each run.
    testing::TempDir dir;
    dir.write("bad.__a", c.content);
    // The last word is never passed on; it marks the run without a format option, which writes
    // text.
    for (const char* format : {"--json", "--csv", "--help-not"}) {
      std::vector<std::string> words = {fixture("labelled.__a"), "bad.__a", "--svg", "plots"};
      if (std::string(format) != "--help-not") words.push_back(format);
      const Outcome o = run(words);
      EXPECT_EQ(o.status, 1) << c.name;
      EXPECT_EQ(o.out, "") << c.name;
      EXPECT_NE(o.err.find(std::string("veltrox report: bad.__a")), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
      // The first file's pictures were made before the second failed: gone,
      // with the directory made for them.
      EXPECT_FALSE(dir.exists("plots")) << c.name;
    }
  }
  const Outcome missing = run({"nowhere.__a"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nowhere.__a: cannot open the file"), std::string::npos);
}

// Wrong usage gives status 2 and the usage text, unlike the 1 of unreadable input. The results
// files named here are not created, so a 2 also shows that the words are judged before a file is
// opened.
TEST(ReportUsage, WordsThatMakeNoReport) {
  struct Case {
    std::vector<std::string> words;
    int status;
    // Null for the one case that is no error.
    const char* message;
  };
  // An option may carry its value as the next word or after an equals sign; the message quotes it
  // the same way for both.
  const std::vector<Case> cases = {
      {{}, 2, "no results file given"},
      {{"a.__a", "--svg"}, 2, "--svg needs a directory"},
      {{"a.__a", "--csv", "--json"}, 2, "exclude each other"},
      {{"a.__a", "--pdf"}, 2, "unknown option --pdf"},
      {{"--compare", "a.__a"}, 2, "--compare needs exactly two results files"},
      {{"--compare", "a.__a", "b.__a", "c.__a"}, 2, "--compare needs exactly two results files"},
      {{"--compare", "a.__a", "b.__a", "--svg", "d"}, 2, "--compare writes no pictures"},
      {{"a.__a", "--curves"}, 2, "--curves goes with --json"},
      {{"a.__a", "--map", "T30@1k"}, 2, "they need --svg DIR"},
      {{"a.__a", "--svg", "d", "--map", "T31@1k"}, 2, "--map T31@1k: not a parameter and a band"},
      {{"a.__a", "--svg", "d", "--map=C80@3k"}, 2, "--map C80@3k: not a parameter and a band"},
      {{"a.__a", "--svg", "d", "--model"}, 2, "--model needs a model file"},
      {{"--help"}, 0, nullptr},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.words);
    EXPECT_EQ(o.status, c.status);
    if (c.message) {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("usage: veltrox report"), std::string::npos);
    } else {
      // Help that was asked for goes to standard output, while usage after an error goes to
      // standard error.
      EXPECT_NE(o.out.find("usage: veltrox report"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace veltrox
