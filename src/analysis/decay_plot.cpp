#include "analysis/decay_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/number_text.h"

namespace veltrox {

namespace {

constexpr int Columns = 4;
constexpr int Rows = 3;
constexpr double PanelWidth = 260;
constexpr double PanelHeight = 190;
constexpr double LeftMargin = 58;   // room for the level labels
constexpr double TopMargin = 74;    // title and legend
constexpr double GapX = 42;
constexpr double GapY = 58;         // panel title and time labels
constexpr double Width = LeftMargin + Columns * PanelWidth + (Columns - 1) * GapX + 24;
constexpr double Height = TopMargin + 20 + Rows * PanelHeight + (Rows - 1) * GapY + 50;
constexpr double TopLevel = 0;
constexpr double BottomLevel = -80;

constexpr const char* HistogramColour = "#9ecae1";
constexpr const char* DecayColour = "#08306b";
constexpr const char* FitColour = "#d62728";

// Coordinates and labels in the classic notation whatever the locale.
std::string num(double v) { return formatFixed(v, 1); }

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A tick step of 1, 2 or 5 times a power of ten giving about five ticks.
double tickStep(double span) {
  const double raw = span / 5.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

std::string tickLabel(double v, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return formatFixed(v, decimals);
}

struct Panel {
  double x0, y0;  // top left of the plot area
  double timeSpan;
  double px(double t) const { return x0 + PanelWidth * std::min(t / timeSpan, 1.0); }
  double py(double level) const {
    const double l = std::clamp(level, BottomLevel, TopLevel);
    return y0 + PanelHeight * (TopLevel - l) / (TopLevel - BottomLevel);
  }
};

void drawAxes(std::string& s, const Panel& p, double step, bool levelLabels) {
  // Grid and ticks first so the curves lie on top.
  for (double l = TopLevel; l >= BottomLevel - 1e-9; l -= 20) {
    const std::string y = num(p.py(l));
    s += "<line x1=\"" + num(p.x0) + "\" y1=\"" + y + "\" x2=\"" + num(p.x0 + PanelWidth) +
         "\" y2=\"" + y + "\" class=\"grid\"/>\n";
    if (levelLabels) {
      s += "<text x=\"" + num(p.x0 - 6) + "\" y=\"" + num(p.py(l) + 4) +
           "\" class=\"tick\" text-anchor=\"end\">" + tickLabel(l, 1) + "</text>\n";
    }
  }
  for (double t = 0; t <= p.timeSpan + 1e-12; t += step) {
    const std::string x = num(p.px(t));
    s += "<line x1=\"" + x + "\" y1=\"" + num(p.y0) + "\" x2=\"" + x + "\" y2=\"" +
         num(p.y0 + PanelHeight) + "\" class=\"grid\"/>\n";
    s += "<text x=\"" + x + "\" y=\"" + num(p.y0 + PanelHeight + 14) +
         "\" class=\"tick\" text-anchor=\"middle\">" + tickLabel(t, step) + "</text>\n";
  }
  s += "<rect x=\"" + num(p.x0) + "\" y=\"" + num(p.y0) + "\" width=\"" + num(PanelWidth) +
       "\" height=\"" + num(PanelHeight) + "\" class=\"frame\"/>\n";
}

void drawBand(std::string& s, const Panel& p, const std::vector<double>& energy, std::size_t origin,
              double precision, const AcousticParameters& parameters) {
  const SchroederCurve curve(energy, origin, precision);
  if (!(curve.totalEnergy() > 0)) {
    s += "<text x=\"" + num(p.x0 + PanelWidth / 2) + "\" y=\"" + num(p.y0 + PanelHeight / 2) +
         "\" class=\"empty\" text-anchor=\"middle\">no energy</text>\n";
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
    for (std::size_t c = first; c < last; ++c) loudest[c] = std::max(loudest[c], energy[origin + j]);
  }
  std::string path = "M" + num(p.x0) + "," + num(p.py(BottomLevel));
  for (std::size_t c = 0; c < columns; ++c) {
    const double level = loudest[c] > 0 ? 10.0 * std::log10(loudest[c] / curve.totalEnergy()) : BottomLevel;
    const std::string y = num(p.py(level));
    path += " L" + num(p.x0 + static_cast<double>(c)) + "," + y + " L" + num(p.x0 + static_cast<double>(c + 1)) + "," + y;
  }
  path += " L" + num(p.x0 + PanelWidth) + "," + num(p.py(BottomLevel)) + " Z";
  s += "<path d=\"" + path + "\" class=\"histogram\"/>\n";

  // The decay curve, one point per pixel column, until no energy follows.
  std::string line;
  for (std::size_t c = 0; c <= columns; ++c) {
    const double t = p.timeSpan * static_cast<double>(c) / static_cast<double>(columns);
    const auto j = static_cast<std::size_t>(std::floor(t / precision + 1e-9));
    if (j >= curve.size() || !std::isfinite(curve.level(j))) break;
    line += (line.empty() ? "M" : " L") + num(p.px(t)) + "," + num(p.py(curve.level(j)));
    if (curve.level(j) < BottomLevel) break;
  }
  s += "<path d=\"" + line + "\" class=\"decay\"/>\n";

  if (parameters.t30Fit) {
    const DecayFit& f = *parameters.t30Fit;
    const double tEnd = std::min(p.timeSpan, (BottomLevel - f.intercept) / f.slope);
    const double tStart = std::max(0.0, (TopLevel - f.intercept) / f.slope);
    if (tEnd > tStart) {
      s += "<line x1=\"" + num(p.px(tStart)) + "\" y1=\"" + num(p.py(f.intercept + f.slope * tStart)) +
           "\" x2=\"" + num(p.px(tEnd)) + "\" y2=\"" + num(p.py(f.intercept + f.slope * tEnd)) +
           "\" class=\"fit\"/>\n";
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
  const double span = std::max(static_cast<double>(last - origin + 1) * h.precision, 10 * h.precision);
  step = tickStep(span);
  return std::ceil(span / step - 1e-9) * step;
}

void drawPreamble(std::string& s, const std::string& title) {
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(Width) + "\" height=\"" +
       num(Height) + "\" viewBox=\"0 0 " + num(Width) + " " + num(Height) + "\">\n";
  s += "<style>\n"
       "text { font-family: DejaVu Sans, Arial, Helvetica, sans-serif; fill: #222; }\n"
       ".title { font-size: 17px; font-weight: bold; }\n"
       ".panel { font-size: 13px; font-weight: bold; }\n"
       ".tick { font-size: 10px; fill: #444; }\n"
       ".axis { font-size: 12px; }\n"
       ".legend { font-size: 12px; }\n"
       ".empty { font-size: 13px; fill: #888; }\n"
       ".grid { stroke: #ddd; stroke-width: 1; }\n"
       ".frame { fill: none; stroke: #666; stroke-width: 1; }\n"
       ".histogram { fill: " + std::string(HistogramColour) + "; stroke: none; }\n"
       ".decay { fill: none; stroke: " + DecayColour + "; stroke-width: 2; }\n"
       ".fit { stroke: " + FitColour + "; stroke-width: 1.6; stroke-dasharray: 6 4; }\n"
       "</style>\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += "<text x=\"" + num(LeftMargin) + "\" y=\"26\" class=\"title\">" + escaped(title) + "</text>\n";
}

void drawLegend(std::string& s, double directTime) {
  const double y = 50;
  double x = LeftMargin;
  auto label = [&](const std::string& text) {
    s += "<text x=\"" + num(x + 28) + "\" y=\"" + num(y) + "\" class=\"legend\">" + text + "</text>\n";
  };
  auto sample = [&](const char* cls) {
    s += "<line x1=\"" + num(x) + "\" y1=\"" + num(y - 4) + "\" x2=\"" + num(x + 22) + "\" y2=\"" +
         num(y - 4) + "\" class=\"" + cls + "\"/>\n";
  };
  s += "<rect x=\"" + num(x) + "\" y=\"" + num(y - 9) + "\" width=\"22\" height=\"10\" class=\"histogram\"/>\n";
  label("energy per time class (dB re band total)");
  x += 300;
  sample("decay");
  label("backward-integrated decay");
  x += 210;
  sample("fit");
  label("T30 fit (-5 to -35 dB)");
  x += 190;
  s += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" class=\"legend\">time 0 = direct sound at " +
       formatFixed(directTime * 1000.0, 2) + " ms</text>\n";
}

void drawPanelLabels(std::string& s, const Panel& p, int index, int row, int column,
                     const AcousticParameters& parameters) {
  std::string name = reportBandLabel(index);
  if (index == LinearTotal) name = "L (linear)";
  if (index == AWeightedTotal) name = "A-weighted";
  // White space collapses in SVG text: the parts are spaced by tspans.
  s += "<text x=\"" + num(p.x0) + "\" y=\"" + num(p.y0 - 7) + "\" class=\"panel\">" + name +
       "<tspan dx=\"14\">T30 " + seconds(parameters.T30) + "</tspan><tspan dx=\"14\">EDT " +
       seconds(parameters.EDT) + "</tspan></text>\n";
  if (row == Rows - 1) {
    s += "<text x=\"" + num(p.x0 + PanelWidth / 2) + "\" y=\"" + num(p.y0 + PanelHeight + 32) +
         "\" class=\"axis\" text-anchor=\"middle\">time after the direct sound / s</text>\n";
  }
  if (column == 0) {
    const double cx = p.x0 - 40;
    const double cy = p.y0 + PanelHeight / 2;
    s += "<text x=\"" + num(cx) + "\" y=\"" + num(cy) +
         "\" class=\"axis\" text-anchor=\"middle\" transform=\"rotate(-90 " + num(cx) + " " +
         num(cy) + ")\">level / dB</text>\n";
  }
}

}  // namespace

std::string DecayPlot::svg(const std::string& title, const ReceiverBlock& block,
                           const ReceiverReport& report) {
  const EnergyHistogram& h = block.histogram;
  const std::size_t origin = h.directClass();
  double step = 0;
  const double timeSpan = timeSpanOf(h, origin, step);

  std::string s;
  s.reserve(400000);
  drawPreamble(s, title);
  drawLegend(s, report.directTime);
  for (int i = 0; i < ReportBandCount; ++i) {
    const int row = i / Columns;
    const int column = i % Columns;
    const Panel p{LeftMargin + column * (PanelWidth + GapX),
                  TopMargin + 20 + row * (PanelHeight + GapY), timeSpan};
    const AcousticParameters& parameters = report.bands[static_cast<std::size_t>(i)].parameters;
    drawPanelLabels(s, p, i, row, column, parameters);
    drawAxes(s, p, step, column == 0);
    drawBand(s, p, h.series(i), origin, h.precision, parameters);
  }
  s += "</svg>\n";
  return s;
}

}  // namespace veltrox
