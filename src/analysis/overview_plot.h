// The picture of a whole results file: every receiver's T30 and C80 against
// frequency, one coloured line per receiver and their mean, so that the
// spread over the seats shows at a glance.
#pragma once

#include <string>

#include "analysis/report_writer.h"

namespace veltrox {

struct OverviewPlot {
  static std::string svg(const std::string& title, const FileReport& file);
};

// The colour and dash pattern of the n-th receiver line (from 0): ten
// colours, then the same with dashes.
std::string receiverColour(std::size_t n);
std::string receiverDash(std::size_t n);

}  // namespace veltrox
