/*
 * Matches the receivers of two reports by index, expresses the change from A to B in just
 * noticeable differences and writes the result as text, CSV or JSON. compareReports pairs the
 * receivers, and compareReceiver fills a grid of bands and parameters through compareValue while
 * it keeps the counts. JustNoticeableDifferences is the axis they share: its order is the second
 * index of each grid and the order of parameters in all three writers, which take the names from
 * ReportColumns.
 */
#include "analysis/report_comparison.h"

#include <cmath>
#include <map>

#include "analysis/report_text.h"
#include "foundation/number_text.h"

namespace veltrox {

// The first number is a position in ReportColumns and must follow any change of order there. LE
// (10) and range (11) have no entry and so are not compared.
const std::array<JustNoticeableDifference, 10> JustNoticeableDifferences = {{
    {0, 0.05, true},    // T20
    {1, 0.05, true},    // T30
    {2, 0.05, true},    // EDT
    {3, 1.0, false},    // C50, dB
    {4, 1.0, false},    // C80, dB
    {5, 0.05, false},   // D50
    {6, 0.010, false},  // Ts, s
    {7, 1.0, false},    // G, dB
    {8, 0.05, false},   // LF
    {9, 0.05, false},   // LFC
}};

namespace {

constexpr std::size_t JndCount = JustNoticeableDifferences.size();

// A T30 of 2.0 s against 2.15 s has a step of 0.05 * 2.0 = 0.1 s, a difference of 0.15 s and thus
// 1.5 JND, which is noticeable. When either value is missing, the difference and the JNDs stay
// empty.
ComparedValue compareValue(std::optional<double> a, std::optional<double> b,
                           const JustNoticeableDifference& jnd) {
  ComparedValue v{a, b, std::nullopt, std::nullopt, false};
  if (!a || !b) return v;
  if (std::isinf(*a) || std::isinf(*b)) {
    // Two equal infinite clarities (all the energy early in both) agree;
    // one infinite value has no finite distance to the other.
    if (*a == *b) {
      // Setting jnds as well makes the pair count as compared, though not as noticeable.
      v.difference = 0.0;
      v.jnds = 0.0;
    }
    return v;
  }
  const double step = jnd.relative ? jnd.step * std::fabs(*a) : jnd.step;
  v.difference = *b - *a;
  // A relative step is zero when A's value is zero. The difference is then kept, but there are no
  // JNDs and the pair is not counted as compared.
  if (step > 0) {
    // For example, 4.1 dB - 3.1 dB comes out just under 1 in binary floating point.
    v.jnds = *v.difference / step;
    // A hair below one JND from rounding in the files still counts as one.
    v.noticeable = std::fabs(*v.jnds) >= 1.0 - 1e-9;
  }
  return v;
}

// The last character is the place of the mark, so figures line up with or without it: 1.23 gives
// "+1.2*" and a missing value "- ". A small negative such as -0.04 rounds to "-0.0" and is shown
// as "0.0", without a sign.
std::string jndCell(const ComparedValue& v) {
  if (!v.jnds) return "- ";
  std::string text = formatFixed(*v.jnds, 1);
  if (text == "-0.0") text = "0.0";
  if (text[0] != '-' && text != "0.0") text = "+" + text;
  return text + (v.noticeable ? "*" : " ");
}

// T20 gives "5 %", Ts turns its 0.010 s into "10 ms", C50 gives "1 dB", and D50, which has no
// unit, plain "0.05".
std::string jndDescription(const JustNoticeableDifference& j) {
  const ReportColumn& c = ReportColumns[static_cast<std::size_t>(j.column)];
  if (j.relative) return formatGeneral(j.step * 100) + " %";
  if (std::string(c.unit) == "ms") return formatGeneral(j.step * 1000) + " ms";
  return formatGeneral(j.step) + (*c.unit ? std::string(" ") + c.unit : std::string());
}

// Each cell keeps a place for its mark; the last one's is not needed.
std::string trimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void writeText(std::ostream& out, const ReportComparison& c) {
  out << "Differences of B from A in just noticeable differences (JND, ISO 3382-1):\n ";
  for (const JustNoticeableDifference& j : JustNoticeableDifferences) {
    // The loop variable is a reference into the array, so comparing addresses finds the last
    // entry, which ends the line instead of adding a comma.
    out << ' ' << ReportColumns[static_cast<std::size_t>(j.column)].name << ' ' << jndDescription(j)
        << (&j == &JustNoticeableDifferences.back() ? "\n" : ",");
  }
  out << "A: " << c.fileA << "\nB: " << c.fileB << '\n';
  for (const ComparedReceiver& r : c.receivers) {
    out << "\nReceiver " << r.index << " at " << pointText(r.positionA) << '\n';
    std::string line = padLeft("Band", 8);
    for (const JustNoticeableDifference& j : JustNoticeableDifferences) {
      // Eight places and a blank match the nine of each cell below, whose last place belongs to
      // the mark.
      line += padLeft(ReportColumns[static_cast<std::size_t>(j.column)].name, 8) + ' ';
    }
    out << trimmedRight(line) << '\n';
    for (int band = 0; band < ReportBandCount; ++band) {
      line = padLeft(displayBandLabel(band), 8);
      for (const ComparedValue& v : r.values[static_cast<std::size_t>(band)]) {
        line += padLeft(jndCell(v), 9);
      }
      out << trimmedRight(line) << '\n';
    }
  }
  out << '\n'
      << c.noticeable << " of " << c.compared
      << " differences are 1 JND or more (marked *); - where a file has no value.\n";
  for (const std::string& n : c.notes) out << "note: " << n << '\n';
}

void writeCsv(std::ostream& out, const ReportComparison& c) {
  out << "fileA,fileB,receiver,band,parameter,A,B,difference,jnd,jnds,noticeable\n";
  for (const ComparedReceiver& r : c.receivers) {
    for (int band = 0; band < ReportBandCount; ++band) {
      for (std::size_t j = 0; j < JndCount; ++j) {
        const ComparedValue& v = r.values[static_cast<std::size_t>(band)][j];
        const JustNoticeableDifference& jnd = JustNoticeableDifferences[j];
        // Each row repeats the file names and stands alone. Pairs without a value get a row too,
        // so a receiver has 12 * 10 = 120 rows; noticeable is empty where there are no JNDs, which
        // keeps "not comparable" apart from 0.
        out << csvQuoted(c.fileA) << ',' << csvQuoted(c.fileB) << ',' << r.index << ','
            << reportBandLabel(band) << ','
            << ReportColumns[static_cast<std::size_t>(jnd.column)].name << ',' << csvNumber(v.a)
            << ',' << csvNumber(v.b) << ',' << csvNumber(v.difference) << ',' << jndDescription(jnd)
            << ',' << csvNumber(v.jnds) << ',' << (v.jnds ? (v.noticeable ? "1" : "0") : "")
            << '\n';
      }
    }
  }
}

void writeJson(std::ostream& out, const ReportComparison& c) {
  out << "{\n  \"compare\": {\n    \"a\": " << jsonString(c.fileA)
      << ",\n    \"b\": " << jsonString(c.fileB) << ",\n    \"jnd\": {";
  for (std::size_t j = 0; j < JndCount; ++j) {
    const JustNoticeableDifference& jnd = JustNoticeableDifferences[j];
    // The step is written as stored, unlike the text and CSV forms: 0.05 with relative true for
    // T20, and seconds for Ts.
    out << (j ? ", " : "") << jsonString(ReportColumns[static_cast<std::size_t>(jnd.column)].name)
        << ": {\"step\": " << jsonNumber(jnd.step)
        << ", \"relative\": " << (jnd.relative ? "true" : "false") << '}';
  }
  out << "},\n    \"compared\": " << c.compared << ",\n    \"noticeable\": " << c.noticeable
      << ",\n    \"receivers\": [";
  for (std::size_t ri = 0; ri < c.receivers.size(); ++ri) {
    const ComparedReceiver& r = c.receivers[ri];
    out << (ri ? ",\n" : "\n") << "      {\"index\": " << r.index
        << ", \"positionA\": " << jsonPoint(r.positionA)
        << ", \"positionB\": " << jsonPoint(r.positionB) << ", \"bands\": [";
    for (int band = 0; band < ReportBandCount; ++band) {
      out << (band ? ",\n" : "\n") << "        {\"band\": " << jsonString(reportBandLabel(band));
      for (std::size_t j = 0; j < JndCount; ++j) {
        const ComparedValue& v = r.values[static_cast<std::size_t>(band)][j];
        // The comma needs no condition, because the band key always comes first in the object.
        out << ", "
            << jsonString(
                   ReportColumns[static_cast<std::size_t>(JustNoticeableDifferences[j].column)]
                       .name)
            << ": {\"a\": " << jsonNumber(v.a) << ", \"b\": " << jsonNumber(v.b)
            << ", \"difference\": " << jsonNumber(v.difference)
            << ", \"jnds\": " << jsonNumber(v.jnds)
            << ", \"noticeable\": " << (v.noticeable ? "true" : "false") << '}';
      }
      out << '}';
    }
    out << "\n      ]}";
  }
  out << "\n    ],\n    \"notes\": [";
  for (std::size_t n = 0; n < c.notes.size(); ++n) out << (n ? ", " : "") << jsonString(c.notes[n]);
  out << "]\n  }\n}\n";
}

bool samePlace(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // The tolerance grows with A's coordinate: 0.00025 at 25, but never less than 0.00001, so that
  // coordinates near zero are not held to an impossibly small one.
  for (std::size_t i = 0; i < 3; ++i) {
    // Positions are written with six significant digits.
    if (std::fabs(a[i] - b[i]) > 1e-5 * std::max(1.0, std::fabs(a[i]))) return false;
  }
  return true;
}

// Receiver ra of A against rb of B, the same index: every value of every
// band, counted into the comparison, and a note when they stand apart.
void compareReceiver(const ReceiverReport& ra, const ReceiverReport& rb, ReportComparison& c) {
  // The reference stays valid because nothing more is added to c.receivers during this call.
  ComparedReceiver& r = c.receivers.emplace_back();
  r.index = ra.index;
  r.positionA = ra.position;
  r.positionB = rb.position;
  if (!samePlace(ra.position, rb.position)) {
    c.notes.push_back("receiver " + std::to_string(ra.index) + " stands at " +
                      pointText(ra.position) + " in A but at " + pointText(rb.position) + " in B");
  }
  for (int band = 0; band < ReportBandCount; ++band) {
    const auto bi = static_cast<std::size_t>(band);
    for (std::size_t j = 0; j < JndCount; ++j) {
      const JustNoticeableDifference& jnd = JustNoticeableDifferences[j];
      ComparedValue& v = r.values[bi][j] = compareValue(columnValue(ra.bands[bi], jnd.column),
                                                        columnValue(rb.bands[bi], jnd.column), jnd);
      // Counted by jnds, not by difference, so that the total in "n of m" covers just the pairs
      // that could have been noticeable.
      if (v.jnds) ++c.compared;
      if (v.noticeable) ++c.noticeable;
    }
  }
}

// "1, 4, 7".
std::string listedIndices(const std::vector<unsigned>& indices) {
  std::string text;
  for (unsigned i : indices) text += (text.empty() ? "" : ", ") + std::to_string(i);
  return text;
}

}  // namespace

ReportComparison compareReports(const FileReport& a, const FileReport& b) {
  ReportComparison c;
  c.fileA = a.header.path;
  c.fileB = b.header.path;
  std::map<unsigned, const ReceiverReport*> inB;
  // The pointers refer to b.receivers, which stays unchanged during the call.
  for (const ReceiverReport& r : b.receivers) inB[r.index] = &r;
  std::vector<unsigned> onlyA;
  for (const ReceiverReport& ra : a.receivers) {
    const auto found = inB.find(ra.index);
    if (found == inB.end()) {
      onlyA.push_back(ra.index);
      continue;
    }
    compareReceiver(ra, *found->second, c);
    // Removing each match leaves in inB the receivers that only B has, which are listed below in
    // ascending order, as the map sorts them; those only in A keep their file's order.
    inB.erase(found);
  }
  if (!onlyA.empty())
    c.notes.push_back("receivers only in A, not compared: " + listedIndices(onlyA));
  std::vector<unsigned> onlyB;
  for (const auto& [index, r] : inB) onlyB.push_back(index);
  if (!onlyB.empty())
    c.notes.push_back("receivers only in B, not compared: " + listedIndices(onlyB));
  return c;
}

void writeComparison(std::ostream& out, ReportFormat format, const ReportComparison& comparison) {
  switch (format) {
    case ReportFormat::Text:
      writeText(out, comparison);
      break;
    case ReportFormat::Csv:
      writeCsv(out, comparison);
      break;
    case ReportFormat::Json:
      writeJson(out, comparison);
      break;
  }
}

}  // namespace veltrox
