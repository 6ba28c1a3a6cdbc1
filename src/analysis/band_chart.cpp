#include "analysis/band_chart.h"

#include <algorithm>
#include <cmath>

namespace veltrox {

namespace {

constexpr const char* ShortLabels[OctaveBandCount] = {"31.5", "63", "125", "250", "500",
                                                      "1k",   "2k", "4k",  "8k",  "16k"};

}  // namespace

double bandChartX(const BandChart& chart, int band) {
  return chart.x0 + chart.width * (static_cast<double>(band) + 0.5) / OctaveBandCount;
}

BandAxis bandChartAxis(const BandChart& chart, const std::vector<BandSeries>& series) {
  double low = INFINITY, high = -INFINITY;
  for (const BandSeries& s : series) {
    for (const auto& v : s.values) {
      if (!v || !std::isfinite(*v)) continue;
      low = std::min(low, *v);
      high = std::max(high, *v);
    }
  }
  if (!(low <= high)) return {0.0, 1.0, 0.2};
  if (chart.fromZero) low = 0;
  // A flat series still gets an axis around it.
  if (high - low < 1e-9) {
    const double pad = std::max(std::fabs(high) * 0.1, 0.5);
    low -= chart.fromZero ? 0 : pad;
    high += pad;
    if (chart.fromZero) low = 0;
  }
  const double step = tickStep(high - low, 4.0);
  return {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step, step};
}

namespace {

// The y coordinate of value v on the chart's value axis.
double bandChartY(const BandChart& c, const BandAxis& axis, double v) {
  return c.y0 + c.height * (axis.high - v) / (axis.high - axis.low);
}

// The grid and ticks of the value axis, the band labels, frame and title.
void drawBandFrame(SvgDocument& svg, const BandChart& c, const BandAxis& axis) {
  for (double v = axis.low; v <= axis.high + axis.step * 1e-6; v += axis.step) {
    const double y = bandChartY(c, axis, v);
    svg.line(c.x0, y, c.x0 + c.width, y, "grid");
    svg.text(c.x0 - 6, y + 4, tickLabel(v, axis.step), "tick", "end");
  }
  for (int b = 0; b < OctaveBandCount; ++b) {
    const double x = bandChartX(c, b);
    svg.line(x, c.y0 + c.height, x, c.y0 + c.height + 4, "grid");
    svg.text(x, c.y0 + c.height + 15, ShortLabels[b], "tick", "middle");
  }
  svg.rect(c.x0, c.y0, c.width, c.height, "class=\"frame\"");
  svg.text(c.x0, c.y0 - 7, c.title, "panel");
}

// One path per series through its finite values, broken where a band has
// none; whether any value was drawn.
bool drawSeriesLines(SvgDocument& svg, const BandChart& c, const BandAxis& axis,
                     const std::vector<BandSeries>& series) {
  bool any = false;
  for (const BandSeries& s : series) {
    std::string d;
    bool open = false;
    for (int b = 0; b < OctaveBandCount; ++b) {
      const auto& v = s.values[static_cast<std::size_t>(b)];
      if (!v || !std::isfinite(*v)) {
        open = false;
        continue;
      }
      d += (open ? " L" : (d.empty() ? "M" : " M")) + SvgDocument::number(bandChartX(c, b)) + "," +
           SvgDocument::number(bandChartY(c, axis, *v));
      open = true;
      any = true;
    }
    if (d.empty()) continue;
    std::string attributes = "fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"" +
                             SvgDocument::number(s.width) + "\"";
    if (!s.dash.empty()) attributes += " stroke-dasharray=\"" + s.dash + "\"";
    svg.path(d, attributes);
  }
  return any;
}

void drawSeriesPoints(SvgDocument& svg, const BandChart& c, const BandAxis& axis,
                      const std::vector<BandSeries>& series) {
  for (const BandSeries& s : series) {
    if (!s.points) continue;
    for (int b = 0; b < OctaveBandCount; ++b) {
      const auto& v = s.values[static_cast<std::size_t>(b)];
      if (v && std::isfinite(*v))
        svg.circle(bandChartX(c, b), bandChartY(c, axis, *v), 2.8, "fill=\"" + s.colour + "\"");
    }
  }
}

bool anyInfinite(const std::vector<BandSeries>& series) {
  for (const BandSeries& s : series) {
    for (const auto& v : s.values)
      if (v && std::isinf(*v)) return true;
  }
  return false;
}

}  // namespace

void drawBandChart(SvgDocument& svg, const BandChart& c, const std::vector<BandSeries>& series) {
  const BandAxis axis = bandChartAxis(c, series);
  drawBandFrame(svg, c, axis);
  // The lines first, then every point over them, so that a point stays
  // visible where another series' line (the mean, say) runs through it.
  const bool any = drawSeriesLines(svg, c, axis, series);
  drawSeriesPoints(svg, c, axis, series);
  if (!any) {
    // A clarity is infinite when all the energy is on one side of its limit.
    svg.text(c.x0 + c.width / 2, c.y0 + c.height / 2,
             anyInfinite(series) ? "infinite in every band" : "no values", "empty", "middle");
  }
}

}  // namespace veltrox
