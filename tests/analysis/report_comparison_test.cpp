/*
 * Checks the statistics over receivers and the comparison of two reports on values set by hand, so
 * no results file or decay evaluation is involved. receiver() makes a report without values, and
 * each test fills in just the ones it needs. The summary is tested first, then one parameter at a
 * time against its just noticeable difference, and last the matching of receivers together with
 * the text and JSON written from the result. Band indices are those of the report, and parameters
 * are addressed by their column number.
 */
#include "analysis/report_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/report_summary.h"
#include "json_value.h"

namespace veltrox {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// Parameters not set afterwards stay absent. The shared default position keeps matched receivers
// from causing a note about different places.
ReceiverReport receiver(unsigned index, std::array<double, 3> position = {1, 2, 1.2}) {
  ReceiverReport r;
  r.index = index;
  r.position = position;
  return r;
}

TEST(ReportSummary, MeanDeviationAndExtremesOfTheFiniteValues) {
  std::vector<ReceiverReport> rs = {receiver(1), receiver(2), receiver(3), receiver(4)};
  const double t30[] = {1.0, 1.2, 1.4, 0};
  // Stops after three, so the 0 in the array is never used and receiver 4 stays without a value.
  for (std::size_t i = 0; i < 3; ++i) rs[i].bands[5].parameters.T30 = t30[i];
  // Receiver 4 has no T30; an infinite clarity is left out as well.
  rs[0].bands[5].parameters.C80 = 2.0;
  rs[1].bands[5].parameters.C80 = Inf;
  rs[3].bands[5].parameters.C80 = 4.0;
  rs[2].bands[0].parameters.G = 7.5;  // one value: no deviation
  const ReportSummary s = summarizeReceivers(rs);
  EXPECT_EQ(s.receivers, 4u);
  // The second index is the column: 1 is T30, 4 is C80 and 7 is G.
  const ParameterSpread& t = s.bands[5][1];
  EXPECT_EQ(t.count, 3u);
  EXPECT_NEAR(*t.mean, 1.2, 1e-12);
  // The squares sum to 0.04 + 0 + 0.04 = 0.08; divided by 2 the root is 0.2, whereas dividing by 3
  // would give 0.163.
  EXPECT_NEAR(*t.deviation, 0.2, 1e-12);  // n - 1
  EXPECT_EQ(*t.min, 1.0);
  EXPECT_EQ(*t.max, 1.4);
  const ParameterSpread& c = s.bands[5][4];
  EXPECT_EQ(c.count, 2u);
  // (2 + 4) / 2, the infinite value being left out of both the sum and the count.
  EXPECT_NEAR(*c.mean, 3.0, 1e-12);
  const ParameterSpread& g = s.bands[0][7];
  EXPECT_EQ(g.count, 1u);
  EXPECT_EQ(*g.mean, 7.5);
  // One value leaves n - 1 = 0 to divide by, so the deviation is absent instead of 0.
  EXPECT_FALSE(g.deviation);
  EXPECT_EQ(s.bands[0][1].count, 0u);
  EXPECT_FALSE(s.bands[0][1].mean);
}

// The difference is B minus A in steps of the parameter, and its size decides: exactly one step is
// already noticeable.
TEST(ReportComparison, DifferencesInJustNoticeableDifferences) {
  struct Case {
    const char* what;
    int column;  // in ReportColumns
    std::optional<double> a, b;
    std::optional<double> jnds;
    bool noticeable;
  };
  // For the decay times the step is 5 % of A: EDT 2.0 to 1.8 is -0.2 / 0.1 = -2. The other steps
  // are fixed. Two equal infinities differ by 0, while one infinity against a finite value gives
  // no number.
  const std::vector<Case> cases = {
      {"T30 5 % of A", 1, 1.0, 1.05, 1.0, true},
      {"T30 4 %", 1, 1.0, 0.96, -0.8, false},
      {"EDT 5 % of A", 2, 2.0, 1.8, -2.0, true},
      {"C80 1 dB", 4, 3.0, 4.0, 1.0, true},
      {"C80 both +inf", 4, Inf, Inf, 0.0, false},
      {"C80 +inf in one", 4, Inf, 2.0, std::nullopt, false},
      {"D50 0.05", 5, 0.5, 0.53, 0.6, false},
      {"Ts 10 ms", 6, 0.050, 0.065, 1.5, true},
      {"G 1 dB", 7, 10.0, 9.0, -1.0, true},
      {"LF 0.05", 8, 0.2, 0.3, 2.0, true},
      {"missing in B", 1, 1.0, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    FileReport a, b;
    a.receivers = {receiver(1)};
    b.receivers = {receiver(1)};
    // A column without a branch here would leave both reports empty, so a case for a new column
    // needs its branch too.
    auto set = [&](ReceiverReport& r, std::optional<double> v) {
      BandReport& band = r.bands[5];
      switch (c.column) {
        case 1:
          band.parameters.T30 = v;
          break;
        case 2:
          band.parameters.EDT = v;
          break;
        case 4:
          band.parameters.C80 = v;
          break;
        case 5:
          band.parameters.D50 = v;
          break;
        case 6:
          band.parameters.Ts = v;
          break;
        case 7:
          band.parameters.G = v;
          break;
        case 8:
          band.LF = v;
          break;
      }
    };
    set(a.receivers[0], c.a);
    set(b.receivers[0], c.b);
    const ReportComparison cmp = compareReports(a, b);
    ASSERT_EQ(cmp.receivers.size(), 1u);
    // The table of steps has its own order, so the entry is found by column. The column must occur
    // in the table, as nothing else ends the search.
    std::size_t j = 0;
    while (JustNoticeableDifferences[j].column != c.column) ++j;
    const ComparedValue& v = cmp.receivers[0].values[5][j];
    EXPECT_EQ(v.jnds.has_value(), c.jnds.has_value()) << c.what;
    if (v.jnds && c.jnds) {
      EXPECT_NEAR(*v.jnds, *c.jnds, 1e-9) << c.what;
    }
    EXPECT_EQ(v.noticeable, c.noticeable) << c.what;
    // Only one value was set in each report, so the total is this one's verdict.
    EXPECT_EQ(cmp.noticeable, c.noticeable ? 1u : 0u) << c.what;
  }
}

// B lists its receivers in another order and shares just 1 and 3 with A, so matching by position
// in the list would fail here.
TEST(ReportComparison, ReceiversMatchedByNumberWithTheirDifferencesNoted) {
  FileReport a, b;
  a.header.path = "a.__a";
  b.header.path = "b.__a";
  a.receivers = {receiver(1), receiver(2), receiver(3)};
  b.receivers = {receiver(3, {4, 2, 1.2}), receiver(1), receiver(4)};
  a.receivers[0].bands[0].parameters.C80 = 1.0;
  // Element 1 of B is receiver 1, the partner of A's element 0.
  b.receivers[1].bands[0].parameters.C80 = 3.5;
  const ReportComparison c = compareReports(a, b);
  ASSERT_EQ(c.receivers.size(), 2u);
  EXPECT_EQ(c.receivers[0].index, 1u);
  EXPECT_EQ(c.receivers[1].index, 3u);
  // Receiver 3 is matched but has no values, so the single C80 pair is the only one compared: 3.5
  // - 1.0 = 2.5 steps of 1 dB.
  EXPECT_EQ(c.compared, 1u);
  EXPECT_EQ(c.noticeable, 1u);
  ASSERT_EQ(c.notes.size(), 3u);
  EXPECT_EQ(c.notes[0], "receiver 3 stands at (1, 2, 1.2) in A but at (4, 2, 1.2) in B");
  EXPECT_EQ(c.notes[1], "receivers only in A, not compared: 2");
  EXPECT_EQ(c.notes[2], "receivers only in B, not compared: 4");

  std::ostringstream text;
  writeComparison(text, ReportFormat::Text, c);
  // Four dashes stand for the columns before C80, and the asterisk marks a noticeable difference.
  EXPECT_NE(text.str().find("\n 31.5 Hz       -        -        -        -     +2.5*"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("1 of 1 differences are 1 JND or more"), std::string::npos);
  std::ostringstream json;
  writeComparison(json, ReportFormat::Json, c);
  const testing::JsonValue root = testing::JsonParser::parse(json.str());
  const testing::JsonValue& c80 = root["compare"]["receivers"][0]["bands"][0]["C80"];
  EXPECT_EQ(c80["jnds"].number, 2.5);
  EXPECT_TRUE(c80["noticeable"].boolean);
  // For T30 the step is a fraction of A, not seconds.
  EXPECT_EQ(root["compare"]["jnd"]["T30"]["step"].number, 0.05);
  EXPECT_EQ(root["compare"]["notes"].items.size(), 3u);
}

}  // namespace
}  // namespace veltrox
