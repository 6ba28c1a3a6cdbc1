// The report in its three forms: an aligned table per receiver for people,
// CSV and JSON for scripts, each followed by the summary across the
// receivers of every file. A value that cannot be computed is "-" in the
// table, an empty field in CSV and null in JSON; its reason is in the
// receiver's notes. Infinite clarities are "+inf"/"-inf" in the table and
// CSV and null in JSON.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/receiver_report.h"

namespace veltrox {

struct FileReport {
  ResultsHeader header;
  std::vector<ReceiverReport> receivers;
};

enum class ReportFormat { Text, Csv, Json };

// curves: JSON only; every receiver's histograms and decay curves are
// added (the receivers must have kept their histograms).
void writeReport(std::ostream& out, ReportFormat format, const std::vector<FileReport>& files,
                 bool curves = false);

}  // namespace veltrox
