// Everything the report says about one receiver: the parameters of each band
// and of the two totals, the lateral fractions the file holds, and the
// reasons, once each, why some values are missing.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/acoustic_parameters.h"
#include "analysis/results_reader.h"

namespace veltrox {

// The notes that hold for every receiver of every file, which the text
// report prints once; CSV and JSON still end each receiver's notes with the
// second, as scripts have always found it there.
inline constexpr const char* TotalsNote = "L is the linear total, A the A-weighted total.";
inline constexpr const char* TotalsLateralNote =
    "LF, LFC and LE are stored per band: none for the totals L and A";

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
  std::size_t origin = 0;  // the class of the time origin
  std::array<BandReport, ReportBandCount> bands;
  // Why values are missing at this receiver; the notes true of every
  // receiver are not among them.
  std::vector<std::string> notes;
  // The histogram itself, kept only when asked for (the curves of --json
  // --curves), so that a report of many receivers stays small.
  std::shared_ptr<const EnergyHistogram> histogram;
};

// The strength reference of every report band (10 bands, L, A): the free-field
// energy at 10 m of all sources of the file together; none without sources.
std::optional<std::array<double, ReportBandCount>> strengthReferences(const ResultsHeader& header);

ReceiverReport makeReceiverReport(const ResultsHeader& header, const ReceiverBlock& block,
                                  bool keepHistogram = false);

}  // namespace veltrox
