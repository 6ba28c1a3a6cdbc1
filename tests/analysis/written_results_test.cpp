// The report reads what the results writer writes: receivers filled by hits,
// written by writeResults in both layouts, read back and reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/receiver_report.h"
#include "analysis/results_reader.h"
#include "results/microphone_table.h"
#include "results/results_file_name.h"
#include "results/results_writer.h"
#include "results/sum.h"
#include "run/messages.h"
#include "settings/trace_settings.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

ResultsRoom oneSource() {
  ResultsRoom room;
  room.sourceCount = 1;
  room.wallCount = 6;
  room.writeSourceBlock = [](std::ostream& out, std::uint16_t) {
    out << "Name       = omni.spk\nPower      = 100 100 100 100 100 100 100 100 100 100\n"
           "Position   = 0 0 0\nDirection  = 1 0 0\nRoll angle = 0\n"
           "First band = 0 (31.5Hz)\nLast band  = 9 (16KHz)\n";
  };
  return room;
}

class WrittenResults : public ::testing::TestWithParam<float> {};

TEST_P(WrittenResults, ReadBackAsWritten) {
  testing::ScopedLibrary scoped;
  TraceSettings& s = *library().settings;
  s.setModelFile("room.ray");
  s.Format = GetParam();
  s.Time = 0.3;
  s.Precision = 0.001;
  MicrophoneTable& table = *library().microphones;
  table.clear();
  ASSERT_TRUE(table.addReceiver(Ray::between({5, 0, 1.2}, {6, 0, 1.2}), testing::libraryClasses()));
  Microphone& m = *table.at(1);
  m.histogram = ImpulseResponse(s.Time, s.Precision);
  const double direct = 5.0 / 343.29;
  m.histogram.setDirect(direct);
  const double w = 1e10;
  const Ray along = Ray::between({0, 0, 1.2}, {5, 0, 1.2});
  const Ray lateral = Ray::along({0, 1, 0}, {5, -1, 1.2});
  ASSERT_TRUE(m.hit(Spectrum(w / (4 * std::numbers::pi * 25)), direct, 0, along));
  ASSERT_TRUE(m.hit(Spectrum(w / (4 * std::numbers::pi * 100)), direct + 0.030, 1, lateral));
  ASSERT_TRUE(m.hit(Spectrum(w / (4 * std::numbers::pi * 400)), direct + 0.120, 2, along));

  ASSERT_EQ(writeResults(testing::libraryResults(), 0, RunStatistics{}, oneSource()), 1);
  ResultsReader reader(resultsFileName(s, 0), boxDiagnostics());
  EXPECT_EQ(reader.header().classCount, 301u);
  ReceiverBlock b;
  ASSERT_TRUE(reader.next(b));
  EXPECT_EQ(b.index, 1u);
  EXPECT_EQ(b.labelled, GetParam() >= 1.2f);
  EXPECT_NEAR(b.histogram.directTime, direct, 1e-7);
  EXPECT_EQ(b.axis, (std::array<double, 3>{1, 0, 0}));
  for (std::size_t k = 0; k < b.histogram.classes.size(); ++k) {
    for (int band = 0; band < OctaveBandCount; ++band) {
      const double written = m.histogram.classes()[k][band];
      EXPECT_NEAR(b.histogram.classes[k][static_cast<std::size_t>(band)], written, 1e-5 * written);
    }
  }
  ASSERT_TRUE(b.lfc);
  // An arrival along the axis adds to none of the lateral sums, so the one
  // lateral arrival (30 ms, |sin| = 1) is all of the early sum.
  EXPECT_NEAR((*b.lfc)[3], 1.0, 1e-6);
  EXPECT_FALSE(reader.next(b));

  const ReceiverReport r = makeReceiverReport(reader.header(), b);
  const AcousticParameters& p = r.bands[5].parameters;
  // Direct 4, reflections 1 (30 ms) and 1/4 (120 ms), in units of W/(4π·100).
  EXPECT_NEAR(*p.C50, 10 * std::log10(5.0 / 0.25), 1e-4);
  EXPECT_NEAR(*p.D50, 5.0 / 5.25, 1e-6);
  EXPECT_NEAR(*p.G, 10 * std::log10(5.25), 1e-4);
  EXPECT_NEAR(*p.Ts, (0.030 * 1 + 0.120 * 0.25) / 5.25, 2e-4);
}

// Format 1.19 is written as "1.2" with unlabelled blocks: the blocks tell.
INSTANTIATE_TEST_SUITE_P(Layouts, WrittenResults, ::testing::Values(1.0f, 1.19f, 1.2f));

TEST(SummedResults, ReadWithoutStrength) {
  testing::ScopedLibrary scoped;
  TraceSettings& s = *library().settings;
  s.setModelFile("room.ray");
  s.Format = 1.2f;
  s.Time = 0.1;
  s.Precision = 0.001;
  MicrophoneTable& table = *library().microphones;
  table.clear();
  ASSERT_TRUE(table.addReceiver(Ray::between({5, 0, 1.2}, {6, 0, 1.2}), testing::libraryClasses()));
  Microphone& m = *table.at(1);
  m.histogram = ImpulseResponse(s.Time, s.Precision);
  m.histogram.setDirect(0.0145);
  ASSERT_TRUE(m.hit(Spectrum(1.0), 0.0145, 0, Ray::along({1, 0, 0}, {0, 0, 0})));
  ResultsRoom room = oneSource();
  room.sourceCount = 2;
  ASSERT_EQ(writeResults(testing::libraryResults(), 0, RunStatistics{}, room), 1);
  ASSERT_EQ(writeResults(testing::libraryResults(), 1, RunStatistics{}, room), 1);
  scoped.dir.write(
      "list.txt",
      "\ntotal.ray\nroom.__a\nroom.__b,20,0\n");  // a missing gain repeats the delay's number
  ASSERT_EQ(sumResults(testing::librarySum(), "list.txt"), 1);

  ResultsReader reader("total.___", boxDiagnostics());
  EXPECT_TRUE(reader.header().sourcePowers.empty());
  ReceiverBlock b;
  ASSERT_TRUE(reader.next(b));
  // The second source's copy arrives 20 ms later: both in the first 50 ms.
  EXPECT_EQ(b.histogram.directClass(), 14u);
  EXPECT_EQ(b.histogram.classes[14][0], 1.0);
  EXPECT_EQ(b.histogram.classes[34][0], 1.0);
  const ReceiverReport r = makeReceiverReport(reader.header(), b);
  EXPECT_FALSE(r.bands[0].parameters.G);
  EXPECT_NEAR(*r.bands[0].parameters.Ts, 0.010, 1e-12);
  EXPECT_NE(std::find(r.notes.begin(), r.notes.end(),
                      "no G: the file names no source power (a summed file has no [Source])"),
            r.notes.end());
  EXPECT_FALSE(reader.next(b));
}

}  // namespace
}  // namespace veltrox
