// A receiver's energy histogram as the report sees it: equal time classes of
// ten octave bands, read back from a results file. Class k holds what arrived
// between k and k + 1 class widths after the emission; the last class also
// holds everything later.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace veltrox {

inline constexpr int OctaveBandCount = 10;
// The ten bands, then the linear total (10) and the A-weighted total (11).
inline constexpr int ReportBandCount = 12;
inline constexpr int LinearTotal = 10;
inline constexpr int AWeightedTotal = 11;

using BandValues = std::array<double, OctaveBandCount>;

// "31.5Hz" ... "1KHz" ... "16KHz", "L", "A": the labels the results use,
// kept in CSV and JSON for the scripts that read them.
const char* reportBandLabel(int index);
// "31.5 Hz" ... "1 kHz" ... "16 kHz", "L", "A": the labels people read, in
// the text table and the pictures.
const char* displayBandLabel(int index);
// The report band a word names: "1k", "1kHz", "1 kHz", "1KHz", "1000",
// "31.5", "L", "A" (any letter case); -1 for none.
int findReportBand(const std::string& word);
// The A-weighting correction at an octave centre as an energy factor.
double aWeightingFactor(int band);

struct EnergyHistogram {
  double precision = 0.001;  // class width in seconds
  double directTime = 0.0;   // arrival of the direct sound, seconds
  std::vector<BandValues> classes;

  // The class that the time origin of the parameters falls in: the direct
  // sound's class, or the first class holding energy when that comes earlier
  // (a summed file whose direct time was rounded on writing).
  std::size_t directClass() const;
  // The energies of one report band (0..11) per class.
  std::vector<double> series(int index) const;
  bool holdsEnergy() const;
};

}  // namespace veltrox
