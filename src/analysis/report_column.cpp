/*
 * Holds the table of report parameters and the two ways into it: by column number, to fetch a
 * band's value, and by name, to find the number.
 */
#include "analysis/report_column.h"

#include <cctype>

namespace veltrox {

// The position of an entry is its column number, so a change of order must be repeated in
// columnValue, RangeColumn and JustNoticeableDifferences.
const std::array<ReportColumn, ReportColumnCount> ReportColumns = {{
    {"T20", "T20/s", "s", 3, 1},
    {"T30", "T30/s", "s", 3, 1},
    {"EDT", "EDT/s", "s", 3, 1},
    {"C50", "C50/dB", "dB", 2, 1},
    {"C80", "C80/dB", "dB", 2, 1},
    {"D50", "D50", "", 3, 1},
    {"Ts", "Ts/ms", "ms", 1, 1000},
    {"G", "G/dB", "dB", 2, 1},
    {"LF", "LF", "", 3, 1},
    {"LFC", "LFC", "", 3, 1},
    {"LE", "LE", "", 3, 1},
    {"range", "Range/dB", "dB", 1, 1},
}};

std::optional<double> columnValue(const BandReport& b, int column) {
  const AcousticParameters& p = b.parameters;
  switch (column) {
    case 0:
      return p.T20;
    case 1:
      return p.T30;
    case 2:
      return p.EDT;
    case 3:
      return p.C50;
    case 4:
      return p.C80;
    case 5:
      return p.D50;
    case 6:
      return p.Ts;
    case 7:
      return p.G;
    case 8:
      return b.LF;
    case 9:
      return b.LFC;
    case 10:
      return b.LE;
    default:
      return p.range;
  }
}

int findColumn(const std::string& name) {
  for (int c = 0; c < ReportColumnCount; ++c) {
    const std::string key = ReportColumns[static_cast<std::size_t>(c)].name;
    // Without the length check "LF" would also match the start of "LFC".
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      // tolower is undefined for negative values, which a plain char can hold.
      same = std::tolower(static_cast<unsigned char>(key[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return c;
  }
  return -1;
}

}  // namespace veltrox
