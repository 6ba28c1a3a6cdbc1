// A chart of one parameter against the ten octave bands: one line of points
// per series, a gap where a series has no finite value, the value axis
// fitted to the values shown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/energy_histogram.h"
#include "analysis/svg_document.h"

namespace veltrox {

struct BandSeries {
  std::array<std::optional<double>, OctaveBandCount> values{};
  std::string colour = "#08306b";
  std::string dash;  // a stroke-dasharray, empty for a solid line
  double width = 1.8;
  bool points = true;
};

struct BandChart {
  double x0 = 0, y0 = 0;  // top left of the plot area
  double width = 260, height = 140;
  std::string title;      // above the plot area
  bool fromZero = false;  // times: the axis starts at 0
};

// The CSS classes the chart uses: grid, frame, tick, panel, axis, empty.
void drawBandChart(SvgDocument& svg, const BandChart& chart, const std::vector<BandSeries>& series);

// The x coordinate of band b's point.
double bandChartX(const BandChart& chart, int band);
struct BandAxis {
  double low, high, step;
};
// The value axis for the series, as drawn: whole ticks around the values.
BandAxis bandChartAxis(const BandChart& chart, const std::vector<BandSeries>& series);

}  // namespace veltrox
