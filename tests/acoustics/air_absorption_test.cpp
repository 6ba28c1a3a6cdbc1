#include "acoustics/air_absorption.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrox {
namespace {

// The attenuation that ISO 9613-1 tabulates at 20 °C, 50 % relative
// humidity and 101.325 kPa, in dB per kilometre, at the exact midband
// frequencies of the octaves 250 Hz to 8 kHz.
struct TableRow {
  int band;
  double decibelsPerKilometre;
};
constexpr TableRow StandardTable[] = {{3, 1.3}, {4, 2.7},  {5, 4.7},
                                      {6, 9.9}, {7, 29.0}, {8, 104.0}};

TEST(AirAbsorption, FollowsTheStandardsTable) {
  for (const TableRow& row : StandardTable) {
    const double got =
        1000.0 * isoAirAttenuationDecibels(exactMidbandFrequency(row.band), 20.0, 50.0);
    // The table gives two or three digits.
    EXPECT_NEAR(got, row.decibelsPerKilometre, 0.03 * row.decibelsPerKilometre + 0.05)
        << "band " << row.band;
  }
}

TEST(AirAbsorption, UsesTheExactMidbandFrequenciesAndEnergyNepers) {
  EXPECT_NEAR(exactMidbandFrequency(0), 31.6228, 1e-4);
  EXPECT_DOUBLE_EQ(exactMidbandFrequency(5), 1000.0);
  EXPECT_NEAR(exactMidbandFrequency(9), 15848.93, 1e-2);
  const AirAttenuation air = AirAttenuation::iso9613(20.0, 50.0);
  for (int b = 0; b < BandCount; ++b) {
    // A level falling by L dB over a metre leaves 10^(-L/10) of the energy.
    const double decibels = isoAirAttenuationDecibels(exactMidbandFrequency(b), 20.0, 50.0);
    EXPECT_NEAR(std::exp(-air.perMetre[b]), std::pow(10.0, -decibels / 10.0), 1e-15) << b;
  }
}

TEST(AirAbsorption, DependsOnTemperatureAndHumidity) {
  // Dry air absorbs the high bands more than humid air, and at 4 kHz cold
  // air more than warm air at the same relative humidity.
  const double f = exactMidbandFrequency(7);
  EXPECT_GT(isoAirAttenuationDecibels(f, 20.0, 10.0), isoAirAttenuationDecibels(f, 20.0, 50.0));
  EXPECT_GT(isoAirAttenuationDecibels(f, 0.0, 50.0), isoAirAttenuationDecibels(f, 30.0, 50.0));
  // Below absolute zero there is no air to speak of: nothing is absorbed
  // rather than NaN filling the histograms.
  const AirAttenuation none = AirAttenuation::iso9613(-300.0, 50.0);
  for (double m : none.perMetre) EXPECT_EQ(m, 0.0);
}

}  // namespace
}  // namespace veltrox
