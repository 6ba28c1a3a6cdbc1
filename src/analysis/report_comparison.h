// Two reports side by side: the difference of every parameter of each
// receiver and band, in units of its just noticeable difference (ISO 3382-1:
// reverberation times 5 % of the first file's value, clarities and strength
// 1 dB, D50 and the lateral fractions 0.05, centre time 10 ms), and whether
// it reaches one JND. Receivers are matched by their number.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/report_column.h"
#include "analysis/report_writer.h"

namespace veltrox {

struct JustNoticeableDifference {
  int column;     // in ReportColumns
  double step;    // in the column's unit (seconds for Ts), or a fraction
  bool relative;  // step is a fraction of the first file's value
};

extern const std::array<JustNoticeableDifference, 10> JustNoticeableDifferences;

struct ComparedValue {
  std::optional<double> a, b;
  std::optional<double> difference;  // b - a
  std::optional<double> jnds;        // the difference in JNDs
  bool noticeable = false;           // |jnds| >= 1
};

struct ComparedReceiver {
  unsigned index = 0;
  std::array<double, 3> positionA{}, positionB{};
  // One per band, one per entry of JustNoticeableDifferences.
  std::array<std::array<ComparedValue, JustNoticeableDifferences.size()>, ReportBandCount> values{};
};

struct ReportComparison {
  std::string fileA, fileB;
  std::vector<ComparedReceiver> receivers;
  std::size_t compared = 0;    // values with a difference
  std::size_t noticeable = 0;  // of them, 1 JND or more
  std::vector<std::string> notes;
};

ReportComparison compareReports(const FileReport& a, const FileReport& b);

void writeComparison(std::ostream& out, ReportFormat format, const ReportComparison& comparison);

}  // namespace veltrox
