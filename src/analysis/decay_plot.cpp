#include "analysis/decay_plot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/band_chart.h"
#include "analysis/report_column.h"
#include "analysis/report_text.h"
#include "analysis/svg_document.h"
#include "foundation/number_text.h"

namespace veltrox {

namespace {

constexpr int Columns = 4;
constexpr int Rows = 3;
constexpr double PanelWidth = 260;
constexpr double PanelHeight = 190;
constexpr double LeftMargin = 58;  // room for the level labels
constexpr double TopMargin = 98;   // title, caption and legend
constexpr double GapX = 42;
constexpr double GapY = 58;  // panel title and time labels
constexpr double ChartGap = 76;
constexpr double ChartWidth = 250;
constexpr double ChartGapY = 46;
constexpr int Charts = 4;
constexpr double PanelsHeight = Rows * PanelHeight + (Rows - 1) * GapY;
constexpr double ChartHeight = (PanelsHeight - (Charts - 1) * ChartGapY) / Charts;
constexpr double ChartX = LeftMargin + Columns * PanelWidth + (Columns - 1) * GapX + ChartGap;
constexpr double Width = ChartX + ChartWidth + 24;
constexpr double Height = TopMargin + 20 + PanelsHeight + 50;
constexpr double TopLevel = 0;
// Bands without energy keep an axis of this depth.
constexpr double DefaultBottom = -60;

constexpr const char* HistogramColour = "#9ecae1";
constexpr const char* DecayColour = "#08306b";
constexpr const char* FitColour = "#d62728";

std::string num(double v) {
  return SvgDocument::number(v);
}

struct Panel {
  double x0, y0;  // top left of the plot area
  double timeSpan;
  double bottom;  // lowest level of the axis, dB
  double px(double t) const { return x0 + PanelWidth * std::clamp(t / timeSpan, 0.0, 1.0); }
  double py(double level) const {
    const double l = std::clamp(level, bottom, TopLevel);
    return y0 + PanelHeight * (TopLevel - l) / (TopLevel - bottom);
  }
};

// The level axis reaches down to the decay range the band reaches, in whole
// steps of 10 dB, so that the trusted part of the decay fills the panel.
double bottomLevel(const AcousticParameters& p) {
  if (!(p.totalEnergy > 0)) return DefaultBottom;
  return -std::max(20.0, std::ceil(p.range / 10.0 - 1e-9) * 10.0);
}

void drawAxes(SvgDocument& s, const Panel& p, double step) {
  // Grid and ticks first so the curves lie on top.
  const double levelStep = -p.bottom > 60 ? 20 : 10;
  for (double l = TopLevel; l >= p.bottom - 1e-9; l -= levelStep) {
    s.line(p.x0, p.py(l), p.x0 + PanelWidth, p.py(l), "grid");
    s.text(p.x0 - 6, p.py(l) + 4, tickLabel(l, 1), "tick", "end");
  }
  for (double t = 0; t <= p.timeSpan + 1e-12; t += step) {
    s.line(p.px(t), p.y0, p.px(t), p.y0 + PanelHeight, "grid");
    s.text(p.px(t), p.y0 + PanelHeight + 14, tickLabel(t, step), "tick", "middle");
  }
  s.rect(p.x0, p.y0, PanelWidth, PanelHeight, "class=\"frame\"");
}

void drawBand(SvgDocument& s, const Panel& p, const std::vector<double>& energy, std::size_t origin,
              double precision, const AcousticParameters& parameters) {
  const SchroederCurve curve(energy, origin, precision);
  if (!(curve.totalEnergy() > 0)) {
    s.text(p.x0 + PanelWidth / 2, p.y0 + PanelHeight / 2, "no energy", "empty", "middle");
    return;
  }
  // The histogram, one bar per pixel column holding the loudest class that
  // covers it, keeps long histograms small and their peaks visible; a class
  // wider than a column fills all the columns it covers.
  const auto columns = static_cast<std::size_t>(PanelWidth);
  const double perSecond = static_cast<double>(columns) / p.timeSpan;
  std::vector<double> loudest(columns, -1.0);
  for (std::size_t j = 0; origin + j < energy.size(); ++j) {
    const double t = curve.time(j);
    if (t >= p.timeSpan) break;
    const auto first = static_cast<std::size_t>(t * perSecond);
    const double end = std::ceil((t + precision) * perSecond - 1e-9);
    const std::size_t last = std::min(columns, std::max(first + 1, static_cast<std::size_t>(end)));
    for (std::size_t c = first; c < last; ++c)
      loudest[c] = std::max(loudest[c], energy[origin + j]);
  }
  std::string path = "M" + num(p.x0) + "," + num(p.py(p.bottom));
  for (std::size_t c = 0; c < columns; ++c) {
    const double level =
        loudest[c] > 0 ? 10.0 * std::log10(loudest[c] / curve.totalEnergy()) : p.bottom;
    const std::string y = num(p.py(level));
    path += " L" + num(p.x0 + static_cast<double>(c)) + "," + y + " L" +
            num(p.x0 + static_cast<double>(c + 1)) + "," + y;
  }
  path += " L" + num(p.x0 + PanelWidth) + "," + num(p.py(p.bottom)) + " Z";
  s.path(path, "class=\"histogram\"");

  // The decay curve, one point per pixel column, until no energy follows or
  // it leaves the axis.
  std::string line;
  for (std::size_t c = 0; c <= columns; ++c) {
    const double t = p.timeSpan * static_cast<double>(c) / static_cast<double>(columns);
    const auto j = static_cast<std::size_t>(std::floor(t / precision + 1e-9));
    if (j >= curve.size() || !std::isfinite(curve.level(j))) break;
    line += (line.empty() ? "M" : " L") + num(p.px(t)) + "," + num(p.py(curve.level(j)));
    if (curve.level(j) < p.bottom) break;
  }
  s.path(line, "class=\"decay\"");

  // The fitted line only where it was fitted: from its -5 dB to its -35 dB.
  if (parameters.t30Fit) {
    const DecayFit& f = *parameters.t30Fit;
    const double tStart = (f.top - f.intercept) / f.slope;
    const double tEnd = std::min(p.timeSpan, (f.bottom - f.intercept) / f.slope);
    if (tEnd > tStart) {
      s.line(p.px(tStart), p.py(f.intercept + f.slope * tStart), p.px(tEnd),
             p.py(f.intercept + f.slope * tEnd), "fit");
    }
  }
}

std::string seconds(const std::optional<double>& v) {
  if (!v) return "-";
  return formatFixed(*v, 2) + " s";
}

// The time axis: up to the last class holding energy in any band, at
// least ten classes, rounded up to a whole tick.
double timeSpanOf(const EnergyHistogram& h, std::size_t origin, double& step) {
  std::size_t last = origin;
  for (std::size_t k = origin; k < h.classes.size(); ++k) {
    for (double e : h.classes[k]) {
      if (e > 0) last = k;
    }
  }
  const double span =
      std::max(static_cast<double>(last - origin + 1) * h.precision, 10 * h.precision);
  step = tickStep(span);
  return std::ceil(span / step - 1e-9) * step;
}

std::string style() {
  return std::string(ReportPictureStyle) + ".histogram { fill: " + HistogramColour +
         "; stroke: none; }\n.decay { fill: none; stroke: " + DecayColour +
         "; stroke-width: 2; }\n.fit { stroke: " + FitColour +
         "; stroke-width: 2.2; stroke-dasharray: 7 4; }\n";
}

void drawLegend(SvgDocument& s, double directTime) {
  const double y = 76;
  double x = LeftMargin;
  s.rect(x, y - 9, 22, 10, "class=\"histogram\"");
  s.text(x + 28, y, "energy per time class (dB re band total)", "legend");
  x += 300;
  s.line(x, y - 4, x + 22, y - 4, "decay");
  s.text(x + 28, y, "backward-integrated decay", "legend");
  x += 210;
  s.line(x, y - 4, x + 22, y - 4, "fit");
  s.text(x + 28, y, "T30 fit (-5 to -35 dB)", "legend");
  x += 190;
  s.text(x, y,
         "time 0 = direct sound at " + formatFixed(directTime * 1000.0, 2) +
             " ms; levels down to the decay range reached",
         "legend");
}

void drawPanelLabels(SvgDocument& s, const Panel& p, int index, int row, int column,
                     const AcousticParameters& parameters) {
  std::string name = displayBandLabel(index);
  if (index == LinearTotal) name = "L (linear)";
  if (index == AWeightedTotal) name = "A-weighted";
  // White space collapses in SVG text: the parts are spaced by tspans.
  s.markup(p.x0, p.y0 - 7,
           name + "<tspan dx=\"14\">T30 " + seconds(parameters.T30) +
               "</tspan><tspan dx=\"14\">EDT " + seconds(parameters.EDT) + "</tspan>",
           "panel");
  if (row == Rows - 1) {
    s.text(p.x0 + PanelWidth / 2, p.y0 + PanelHeight + 32, "time after the direct sound / s",
           "axis", "middle");
  }
  if (column == 0) {
    const double cx = p.x0 - 40;
    const double cy = p.y0 + PanelHeight / 2;
    s.text(cx, cy, "level / dB", "axis", "middle",
           "transform=\"rotate(-90 " + num(cx) + " " + num(cy) + ")\"");
  }
}

// T30, EDT, C80 and G of the ten bands, stacked beside the decay panels.
void drawBandCharts(SvgDocument& s, const ReceiverReport& report) {
  struct Chart {
    const char* title;
    int column;
    bool fromZero;
  };
  static constexpr Chart Charted[Charts] = {
      {"T30 / s", 1, true}, {"EDT / s", 2, true}, {"C80 / dB", 4, false}, {"G / dB", 7, false}};
  const double top = TopMargin + 20;
  for (int i = 0; i < Charts; ++i) {
    BandChart chart;
    chart.x0 = ChartX;
    chart.y0 = top + i * (ChartHeight + ChartGapY);
    chart.width = ChartWidth;
    chart.height = ChartHeight;
    chart.title = Charted[i].title;
    chart.fromZero = Charted[i].fromZero;
    BandSeries series;
    for (int b = 0; b < OctaveBandCount; ++b) {
      series.values[static_cast<std::size_t>(b)] =
          columnValue(report.bands[static_cast<std::size_t>(b)], Charted[i].column);
    }
    drawBandChart(s, chart, {series});
  }
  s.text(ChartX + ChartWidth / 2, top + PanelsHeight + 32, "octave band / Hz", "axis", "middle");
}

}  // namespace

std::string sourcesCaption(const ResultsHeader& header) {
  if (header.sources.empty()) return "sources: none recorded (a summed file)";
  std::string text = header.sources.size() == 1 ? "source " : "sources ";
  for (std::size_t i = 0; i < header.sources.size(); ++i) {
    const SourcePlacement& s = header.sources[i];
    if (i) text += "; ";
    text += s.name.empty() ? std::to_string(i + 1) : s.name;
    if (s.position) text += " at " + pointText(*s.position);
  }
  return text;
}

std::string DecayPlot::svg(const std::string& title, const ResultsHeader& header,
                           const ReceiverBlock& block, const ReceiverReport& report) {
  const EnergyHistogram& h = block.histogram;
  const std::size_t origin = h.directClass();
  double step = 0;
  const double timeSpan = timeSpanOf(h, origin, step);

  SvgDocument s(Width, Height, style());
  s.reserve(400000);
  s.text(LeftMargin, 26, title, "title");
  s.text(LeftMargin, 48,
         "receiver " + std::to_string(report.index) + " at " + pointText(report.position) +
             ", facing " + pointText(report.axis) + ";   " + sourcesCaption(header),
         "caption");
  drawLegend(s, report.directTime);
  for (int i = 0; i < ReportBandCount; ++i) {
    const int row = i / Columns;
    const int column = i % Columns;
    const AcousticParameters& parameters = report.bands[static_cast<std::size_t>(i)].parameters;
    const Panel p{LeftMargin + column * (PanelWidth + GapX),
                  TopMargin + 20 + row * (PanelHeight + GapY), timeSpan, bottomLevel(parameters)};
    drawPanelLabels(s, p, i, row, column, parameters);
    drawAxes(s, p, step);
    drawBand(s, p, h.series(i), origin, h.precision, parameters);
  }
  drawBandCharts(s, report);
  return s.finish();
}

}  // namespace veltrox
