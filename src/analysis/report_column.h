// The parameters of a band row in the order every form of the report lists
// them, with their keys and text formats. The summary, the comparison and
// the maps of the plan view pick parameters from this one table.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "analysis/receiver_report.h"

namespace veltrox {

struct ReportColumn {
  const char* name;     // CSV and JSON key, and the name --map takes
  const char* heading;  // text table
  const char* unit;     // "" for fractions
  int decimals;         // text table
  double textScale;     // Ts is shown in ms
};

inline constexpr int ReportColumnCount = 12;
inline constexpr int RangeColumn = 11;

extern const std::array<ReportColumn, ReportColumnCount> ReportColumns;

std::optional<double> columnValue(const BandReport& band, int column);
// The column of a name (any letter case), or -1.
int findColumn(const std::string& name);

}  // namespace veltrox
