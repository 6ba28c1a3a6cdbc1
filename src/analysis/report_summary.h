// The spread of every parameter across the receivers of one results file,
// band by band: how many receivers have a value, their mean, standard
// deviation and extremes. Missing and infinite values are left out, so that
// one receiver without a T30 leaves the others' figures as they are.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "analysis/receiver_report.h"
#include "analysis/report_column.h"

namespace veltrox {

struct ParameterSpread {
  std::size_t count = 0;  // receivers with a finite value
  std::optional<double> mean, min, max;
  // The sample standard deviation (n - 1): the receivers are a sample of
  // the seats. None below two values.
  std::optional<double> deviation;
};

struct ReportSummary {
  std::size_t receivers = 0;
  std::array<std::array<ParameterSpread, ReportColumnCount>, ReportBandCount> bands{};
};

ReportSummary summarizeReceivers(const std::vector<ReceiverReport>& receivers);

}  // namespace veltrox
