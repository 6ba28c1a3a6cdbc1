#include "analysis/decay_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace veltrox {
namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A receiver whose bands decay exponentially with T from 2 s down, except
// the silent ones.
ReceiverBlock receiver(double precision, std::size_t classes, std::vector<int> silent = {}) {
  ReceiverBlock b;
  b.index = 3;
  b.histogram.precision = precision;
  b.histogram.directTime = 10 * precision;
  b.histogram.classes.assign(classes, BandValues{});
  for (std::size_t k = 10; k < classes; ++k) {
    for (int band = 0; band < OctaveBandCount; ++band) {
      if (std::find(silent.begin(), silent.end(), band) != silent.end()) continue;
      const double T = 2.0 - 0.15 * band;
      b.histogram.classes[k][static_cast<std::size_t>(band)] =
          std::pow(10.0, -6.0 * static_cast<double>(k - 10) * precision / T);
    }
  }
  return b;
}

// Every coordinate of the drawing lies on the canvas: long decays and
// levels far below the axis are clamped, not drawn outside.
void expectOnCanvas(const std::string& svg) {
  const std::regex size("width=\"([0-9.]+)\" height=\"([0-9.]+)\" viewBox");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, size));
  const double width = std::stod(m[1]);
  const double height = std::stod(m[2]);
  const std::regex point("[ML](-?[0-9.]+),(-?[0-9.]+)");
  std::size_t points = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), point); it != std::sregex_iterator();
       ++it) {
    const double x = std::stod((*it)[1]);
    const double y = std::stod((*it)[2]);
    EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << it->str();
    ++points;
  }
  EXPECT_GT(points, 1000u);
}

TEST(DecayPlot, FitLinesWhereT30ExistsAndNoEnergyPanels) {
  ResultsHeader header;
  const ReceiverBlock b = receiver(0.001, 4001, {0, 9});
  const ReceiverReport r = makeReceiverReport(header, b);
  const std::string svg = DecayPlot::svg("hall.__a   receiver 3", header, b, r);
  EXPECT_EQ(count(svg, "class=\"fit\""), 1u + 10u);  // the legend and 8 bands + 2 totals
  EXPECT_EQ(count(svg, ">no energy<"), 2u);
  EXPECT_EQ(count(svg, "class=\"histogram\""), 1u + 10u);
  EXPECT_NE(svg.find("<text x=\"58.0\" y=\"26.0\" class=\"title\">hall.__a   receiver 3</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("T30 1.85 s"), std::string::npos);  // 63 Hz
  expectOnCanvas(svg);
}

TEST(DecayPlot, CoarseAndFineHistogramsStayOnCanvas) {
  ResultsHeader header;
  for (const auto& [precision, classes] : {std::pair{0.01, 400u}, std::pair{0.0001, 60001u}}) {
    const ReceiverBlock b = receiver(precision, classes);
    const std::string svg = DecayPlot::svg("a < b & c", header, b, makeReceiverReport(header, b));
    EXPECT_NE(svg.find("a &lt; b &amp; c"), std::string::npos);
    expectOnCanvas(svg);
    // A picture stays small whatever the histogram's length.
    EXPECT_LT(svg.size(), 400000u);
  }
}

}  // namespace
}  // namespace veltrox
