// Everything the report says about one receiver: the parameters of each band
// and of the two totals, the lateral fractions the file holds, and the
// reasons, once each, why some values are missing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/acoustic_parameters.h"
#include "analysis/results_reader.h"

namespace veltrox {

struct BandReport {
  AcousticParameters parameters;
  std::optional<double> LF, LFC, LE;
};

struct ReceiverReport {
  unsigned index = 0;
  std::array<double, 3> position{};
  std::array<double, 3> axis{};
  double directTime = 0.0;
  double precision = 0.001;
  std::array<BandReport, ReportBandCount> bands;
  std::vector<std::string> notes;
};

// The strength reference of every report band (10 bands, L, A): the free-field
// energy at 10 m of all sources of the file together; none without sources.
std::optional<std::array<double, ReportBandCount>> strengthReferences(const ResultsHeader& header);

ReceiverReport makeReceiverReport(const ResultsHeader& header, const ReceiverBlock& block);

}  // namespace veltrox
