#include "analysis/report_summary.h"

#include <algorithm>
#include <cmath>

namespace veltrox {

namespace {

ParameterSpread spreadOf(const std::vector<double>& values) {
  ParameterSpread s;
  s.count = values.size();
  if (values.empty()) return s;
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  s.mean = mean;
  s.min = *std::min_element(values.begin(), values.end());
  s.max = *std::max_element(values.begin(), values.end());
  if (values.size() >= 2) {
    // About the mean in a second pass: the sum of squares minus the square
    // of the sum loses every digit when the values lie close together.
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    s.deviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
  }
  return s;
}

}  // namespace

ReportSummary summarizeReceivers(const std::vector<ReceiverReport>& receivers) {
  ReportSummary summary;
  summary.receivers = receivers.size();
  std::vector<double> values;
  values.reserve(receivers.size());
  for (int band = 0; band < ReportBandCount; ++band) {
    for (int column = 0; column < ReportColumnCount; ++column) {
      values.clear();
      for (const ReceiverReport& r : receivers) {
        const std::optional<double> v =
            columnValue(r.bands[static_cast<std::size_t>(band)], column);
        if (v && std::isfinite(*v)) values.push_back(*v);
      }
      summary.bands[static_cast<std::size_t>(band)][static_cast<std::size_t>(column)] =
          spreadOf(values);
    }
  }
  return summary;
}

}  // namespace veltrox
