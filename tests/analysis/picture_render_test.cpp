// The report's pictures as a viewer shows them: each is rendered to PNG and
// its size and a few pixels are held against where the layout puts the
// fit line, the decay, the band charts, the receivers and the sources.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/band_chart.h"
#include "analysis/decay_plot.h"
#include "analysis/overview_plot.h"
#include "analysis/plan_view.h"
#include "rendered_picture.h"

namespace veltrox {
namespace {

using testing::RenderedPicture;
using testing::rgb;

#define SKIP_WITHOUT_RENDERER()                                                                  \
  if (!RenderedPicture::rendererPresent())                                                       \
  GTEST_SKIP() << "rsvg-convert is not installed (bash .ci/install-deps installs librsvg2-bin);" \
                  " the pictures are not rendered"

// One second of exponential decays, band b with T = base + 0.05 b, the
// direct sound in class 10.
ReceiverBlock decayingReceiver(unsigned index, std::array<double, 3> position, double base) {
  ReceiverBlock b;
  b.index = index;
  b.position = position;
  b.axis = {-1, 0, 0};
  b.histogram.precision = 0.001;
  b.histogram.directTime = 0.010;
  b.histogram.classes.assign(1001, BandValues{});
  for (std::size_t k = 10; k < 1001; ++k) {
    for (int band = 0; band < OctaveBandCount; ++band) {
      const double T = base + 0.05 * band;
      b.histogram.classes[k][static_cast<std::size_t>(band)] =
          std::pow(10.0, -6.0 * static_cast<double>(k - 10) * 0.001 / T);
    }
  }
  return b;
}

ResultsHeader oneSourceHeader() {
  ResultsHeader h;
  h.path = "room.__a";
  h.time = 1.0;
  BandValues power;
  power.fill(1e10);
  h.sourcePowers = {power};
  h.sources = {{"omni.spk", std::array<double, 3>{1, 3, 1.5}, std::array<double, 3>{1, 0, 0}}};
  return h;
}

TEST(RenderedDecayPlot, FitOnlyOverItsIntervalAxisToTheRangeAndBandCharts) {
  SKIP_WITHOUT_RENDERER();
  const ResultsHeader header = oneSourceHeader();
  const ReceiverBlock block = decayingReceiver(1, {5, 2, 1.2}, 0.4);
  const ReceiverReport report = makeReceiverReport(header, block);
  const RenderedPicture png =
      RenderedPicture::render(DecayPlot::svg("room.__a   receiver 1", header, block, report));
  ASSERT_EQ(png.width(), 1574);
  ASSERT_EQ(png.height(), 854);

  // The 1 kHz panel: second row, second column, one second across.
  const AcousticParameters& p = report.bands[5].parameters;
  ASSERT_TRUE(p.T30 && p.t30Fit);
  const double x0 = 360, y0 = 366, width = 260, height = 190;
  const double bottom = -std::ceil(p.range / 10.0) * 10.0;  // the range reached
  ASSERT_EQ(bottom, -70);                                   // a decay range of 68 dB
  auto x = [&](double t) { return static_cast<int>(std::lround(x0 + width * t)); };
  auto y = [&](double level) {
    return static_cast<int>(std::lround(y0 + height * level / bottom));
  };
  const double T = 0.4 + 0.25;
  auto at = [&](double level) { return -level * T / 60.0; };  // on the exponential decay
  const testing::Rgb fit = rgb("#d62728"), decay = rgb("#08306b");
  EXPECT_TRUE(png.holdsNear(x(at(-20)), y(-20), fit, 3)) << "no fit line at -20 dB";
  EXPECT_FALSE(png.holdsNear(x(at(-1.5)), y(-1.5), fit, 3)) << "fit line above -5 dB";
  EXPECT_FALSE(png.holdsNear(x(at(-45)), y(-45), fit, 3)) << "fit line below -35 dB";
  EXPECT_TRUE(png.holdsNear(x(at(-45)), y(-45), decay, 2)) << "no decay curve at -45 dB";
  // The decay is drawn down near the axis's end, not cut off at -80 dB.
  EXPECT_TRUE(png.holdsNear(x(at(bottom + 4)), y(bottom + 4), decay, 3));
  // The histogram's bars stand under the decay.
  EXPECT_TRUE(png.holdsNear(x(0.05), y(-40), rgb("#9ecae1"), 0, 20));
  // Outside the panels the picture is white.
  EXPECT_TRUE(testing::near(png.at(5, 850), rgb("#ffffff"), 2));

  // T30 against frequency: the 1 kHz point of the top chart beside the panels.
  BandChart chart;
  chart.x0 = 1300;
  chart.y0 = 118;
  chart.width = 250;
  chart.height = 137;
  chart.fromZero = true;
  BandSeries t30;
  for (int b = 0; b < OctaveBandCount; ++b)
    t30.values[static_cast<std::size_t>(b)] =
        report.bands[static_cast<std::size_t>(b)].parameters.T30;
  const BandAxis axis = bandChartAxis(chart, {t30});
  const double py = chart.y0 + chart.height * (axis.high - *p.T30) / (axis.high - axis.low);
  EXPECT_TRUE(
      png.holdsNear(static_cast<int>(bandChartX(chart, 5)), static_cast<int>(py), decay, 1));
}

TEST(RenderedOverview, EveryReceiverALineOfItsColour) {
  SKIP_WITHOUT_RENDERER();
  FileReport file{oneSourceHeader(), {}};
  for (unsigned i = 0; i < 3; ++i) {
    file.receivers.push_back(makeReceiverReport(
        file.header, decayingReceiver(i + 1, {2.0 + 3 * i, 2, 1.2}, 0.4 + 0.2 * i)));
  }
  const RenderedPicture png = RenderedPicture::render(OverviewPlot::svg("room.__a", file));
  ASSERT_EQ(png.width(), 1274);
  ASSERT_EQ(png.height(), 482);
  BandChart chart;
  chart.x0 = 64;
  chart.y0 = 112;
  chart.width = 420;
  chart.height = 300;
  std::vector<BandSeries> series(3);
  for (unsigned i = 0; i < 3; ++i) {
    for (int b = 0; b < OctaveBandCount; ++b) {
      series[i].values[static_cast<std::size_t>(b)] =
          file.receivers[i].bands[static_cast<std::size_t>(b)].parameters.T30;
    }
  }
  const BandAxis axis = bandChartAxis(chart, series);
  for (unsigned i = 0; i < 3; ++i) {
    const double v = *series[i].values[2];
    const double py = chart.y0 + chart.height * (axis.high - v) / (axis.high - axis.low);
    EXPECT_TRUE(png.holdsNear(static_cast<int>(bandChartX(chart, 2)), static_cast<int>(py),
                              rgb(receiverColour(i).c_str()), 1))
        << "receiver " << i + 1;
  }
}

TEST(RenderedPlanView, ReceiversColouredByTheirValueOnTheModelsPlan) {
  SKIP_WITHOUT_RENDERER();
  // A 10 x 6 m floor and its four walls, 3 m high.
  PlanModel model;
  model.faces.push_back({{{0, 0}, {10, 0}, {10, 6}, {0, 6}}, false});
  model.faces.push_back({{{0, 0}, {10, 0}, {10, 0}, {0, 0}}, true});
  model.faces.push_back({{{10, 0}, {10, 6}, {10, 6}, {10, 0}}, true});
  model.faces.push_back({{{10, 6}, {0, 6}, {0, 6}, {10, 6}}, true});
  model.faces.push_back({{{0, 6}, {0, 0}, {0, 0}, {0, 6}}, true});
  FileReport file{oneSourceHeader(), {}};
  const std::array<std::array<double, 3>, 3> places = {{{2, 2, 1.2}, {5, 3, 1.2}, {8, 4, 1.2}}};
  for (unsigned i = 0; i < 3; ++i) {
    file.receivers.push_back(
        makeReceiverReport(file.header, decayingReceiver(i + 1, places[i], 0.25 + 0.25 * i)));
  }
  const RenderedPicture png =
      RenderedPicture::render(PlanView::svg("room plan", model, file, PlanMap{}));
  ASSERT_EQ(png.width(), 988);
  ASSERT_EQ(png.height(), 676);
  // The plan fills 94 % of the 760 x 520 area that the larger extent allows.
  const double scale = std::min(760.0 / 10, 520.0 / 6) * 0.94;
  auto px = [&](double x) {
    return static_cast<int>(std::lround(70 + (760 - 10 * scale) / 2 + x * scale));
  };
  auto py = [&](double y) {
    return static_cast<int>(std::lround(96 + (520 - 6 * scale) / 2 + (6 - y) * scale));
  };
  // T30 at 1 kHz rises from receiver 1 to 3: the ends and the middle of the scale.
  const char* colours[] = {"#440154", "#21918c", "#fde725"};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_TRUE(testing::near(png.at(px(places[i][0]), py(places[i][1])), rgb(colours[i]), 12))
        << "receiver " << i + 1;
  }
  EXPECT_TRUE(png.holdsNear(px(1), py(3) + 1, rgb("#d62728"), 1, 30)) << "no source";
  EXPECT_TRUE(png.holdsNear(px(0), py(3), rgb("#333333"), 1, 30)) << "no wall at x = 0";
  EXPECT_TRUE(png.holdsNear(px(10), py(1), rgb("#333333"), 1, 30)) << "no wall at x = 10";
  // Inside the room, away from everything, the floor's light tint.
  EXPECT_TRUE(testing::near(png.at(px(3.5), py(4.5)), rgb("#f4f4f4"), 8));
}

}  // namespace
}  // namespace veltrox
