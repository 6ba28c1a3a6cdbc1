/*
 * Lays out one SVG page with two band charts side by side and a legend to their right. The
 * receivers are summarized once, and each chart then gets one line per receiver plus the mean from
 * that summary. Line and legend entry agree because both take colour and dash from the receiver's
 * place in the list. The page grows with the legend when there are many receivers.
 */
#include "analysis/overview_plot.h"

#include <algorithm>

#include "analysis/band_chart.h"
#include "analysis/decay_plot.h"
#include "analysis/report_column.h"
#include "analysis/report_summary.h"
#include "analysis/report_text.h"
#include "analysis/svg_document.h"

namespace veltrox {

namespace {

constexpr double Left = 64;
constexpr double Top = 112;
constexpr double ChartWidth = 420;
constexpr double ChartHeight = 300;
constexpr double Gap = 80;
// The legend starts 40 to the right of the second chart: 64 + 2 * 420 + 80 + 40 = 1024, which
// makes the page 1274 wide.
constexpr double LegendX = Left + 2 * ChartWidth + Gap + 40;
constexpr double LegendWidth = 250;
constexpr double LegendLine = 18;
constexpr double Width = LegendX + LegendWidth;
constexpr double MeanWidth = 3;

constexpr const char* Palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
constexpr std::size_t PaletteSize = sizeof Palette / sizeof Palette[0];

}  // namespace

std::string receiverColour(std::size_t n) {
  return Palette[n % PaletteSize];
}
std::string receiverDash(std::size_t n) {
  return n / PaletteSize % 2 ? "6 3" : "";
}

namespace {

struct Charted {
  const char* title;
  int column;
  bool fromZero;
};
// The column numbers are positions among the report's columns and must follow any change of their
// order. The drawing loop in svg() runs over exactly two entries, so a third chart needs a new
// count and a wider page.
constexpr Charted Charts[] = {{"T30 / s", 1, false}, {"C80 / dB", 4, false}};

// One line per receiver of the column's values, then their mean over them.
std::vector<BandSeries> columnSeries(const FileReport& file, const ReportSummary& summary,
                                     int column) {
  std::vector<BandSeries> series;
  for (std::size_t r = 0; r < file.receivers.size(); ++r) {
    BandSeries line;
    line.colour = receiverColour(r);
    line.dash = receiverDash(r);
    line.width = 1.4;
    for (int b = 0; b < OctaveBandCount; ++b) {
      line.values[static_cast<std::size_t>(b)] =
          columnValue(file.receivers[r].bands[static_cast<std::size_t>(b)], column);
    }
    series.push_back(line);
  }
  // The mean carries no dash and no points and is wider than the receivers' 1.4, which sets it
  // apart from them.
  BandSeries mean;
  mean.colour = "#000000";
  mean.width = MeanWidth;
  mean.points = false;
  for (int b = 0; b < OctaveBandCount; ++b) {
    mean.values[static_cast<std::size_t>(b)] =
        summary.bands[static_cast<std::size_t>(b)][static_cast<std::size_t>(column)].mean;
  }
  series.push_back(mean);
  return series;
}

// A line of each receiver's colour and dash with its index and position,
// then the mean's.
void drawLegend(SvgDocument& s, const FileReport& file) {
  double y = Top + 4;
  // Styles go by the position r, as in columnSeries(), while the text shows the receiver's own
  // index; styling by rr.index would break the match with the charts.
  for (std::size_t r = 0; r < file.receivers.size(); ++r) {
    const ReceiverReport& rr = file.receivers[r];
    std::string dash = receiverDash(r);
    s.line(LegendX, y, LegendX + 24, y, "legend-line",
           "stroke=\"" + receiverColour(r) + "\" stroke-width=\"2\"" +
               (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\""));
    s.text(LegendX + 30, y + 4,
           "receiver " + std::to_string(rr.index) + " " + pointText(rr.position), "legend");
    y += LegendLine;
  }
  // The width 3 repeats MeanWidth as text; change both together.
  s.line(LegendX, y, LegendX + 24, y, "legend-line", "stroke=\"#000000\" stroke-width=\"3\"");
  s.text(LegendX + 30, y + 4, "mean", "legend");
}

}  // namespace

std::string OverviewPlot::svg(const std::string& title, const FileReport& file) {
  const std::size_t count = file.receivers.size();
  // One row per receiver and one for the mean.
  const double legendHeight = (static_cast<double>(count) + 1) * LegendLine;
  // Up to 17 receivers the charts set the height, 112 + 360 + 10 = 482. From 18 on the legend
  // does: 30 receivers need 31 * 18 + 20 = 578, a page of 700.
  const double height = Top + std::max(ChartHeight + 60, legendHeight + 20) + 10;
  SvgDocument s(Width, height, ReportPictureStyle);
  s.text(Left, 26, title, "title");
  s.text(Left, 48, sourcesCaption(file.header), "caption");
  s.text(Left, 68,
         std::to_string(count) + (count == 1 ? " receiver" : " receivers") +
             "; the black line is their mean",
         "caption");

  const ReportSummary summary = summarizeReceivers(file.receivers);
  for (int i = 0; i < 2; ++i) {
    BandChart chart;
    chart.x0 = Left + i * (ChartWidth + Gap);
    chart.y0 = Top;
    chart.width = ChartWidth;
    chart.height = ChartHeight;
    chart.title = Charts[i].title;
    chart.fromZero = Charts[i].fromZero;
    drawBandChart(s, chart, columnSeries(file, summary, Charts[i].column));
    s.text(chart.x0 + ChartWidth / 2, Top + ChartHeight + 34, "octave band / Hz", "axis", "middle");
  }
  drawLegend(s, file);
  return s.finish();
}

}  // namespace veltrox
