/*
 * Builds one receiver's report from its block of a results file: parameters for the ten bands and
 * the two totals, then notes in words on what could not be computed. strengthReferences() turns
 * the file's source powers into reference energies, which computeAcousticParameters() gets
 * together with each band's series and a common time origin. The gap bits it leaves in each band
 * are what addNotes() turns into sentences, so the notes come last.
 */
#include "analysis/receiver_report.h"

namespace veltrox {

namespace {

// "31.5Hz, 63Hz and L" for the bands whose gaps hold the bit.
std::string bandList(const ReceiverReport& r, unsigned gap) {
  std::vector<const char*> names;
  for (int i = 0; i < ReportBandCount; ++i) {
    if (r.bands[static_cast<std::size_t>(i)].parameters.gaps & gap)
      names.push_back(displayBandLabel(i));
  }
  if (names.size() == ReportBandCount) return "Every band and total";
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Reads the gap bits of all twelve bands, so it must run after they are filled in. Bands sharing a
// gap are gathered into one note instead of one each.
void addNotes(ReceiverReport& r, bool labelled) {
  struct GapNote {
    unsigned gap;
    const char* text;  // follows the list of bands
  };
  static constexpr GapNote Notes[] = {
      {GapNoEnergy, "hold no energy: nothing is computed there"},
      {GapRangeEdt, ": no EDT, the decay reached within the histogram is below 10 dB"},
      {GapRangeT20, ": no T20, the decay reached within the histogram is below 25 dB"},
      {GapRangeT30, ": no T30, the decay reached within the histogram is below 35 dB"},
      {GapNoLate50, ": C50 is +inf, no energy arrives 50 ms or more after the direct sound"},
      {GapNoLate80, ": C80 is +inf, no energy arrives 80 ms or more after the direct sound"},
      {GapNoEarly, ": C50 or C80 is -inf, no energy arrives before the limit"},
      {GapPowerNotPositive, ": no G, the source power is not positive there"},
  };
  for (const GapNote& n : Notes) {
    const std::string bands = bandList(r, n.gap);
    if (bands.empty()) continue;
    std::string note = bands;
    // This text goes on as a sentence, "63 Hz and L hold no energy", while the others start with
    // their own colon.
    if (n.gap == GapNoEnergy) note += " ";
    note += n.text;
    r.notes.push_back(std::move(note));
  }
  // A missing source power is a matter of the whole file, so the note names no bands.
  if (!bandList(r, GapNoPower).empty()) {
    r.notes.push_back("no G: the file names no source power (a summed file has no [Source])");
  }
  if (!labelled)
    r.notes.push_back("no LF and LE: the older layout (Format below 1.2) stores LFC only");
}

}  // namespace

// Without any source power there is no reference at all, which is different from a reference of
// zero.
std::optional<std::array<double, ReportBandCount>> strengthReferences(const ResultsHeader& header) {
  if (header.sourcePowers.empty()) return std::nullopt;
  // Sources written to one file played together: their powers add.
  BandValues power{};
  for (const BandValues& p : header.sourcePowers) {
    for (int b = 0; b < OctaveBandCount; ++b)
      power[static_cast<std::size_t>(b)] += p[static_cast<std::size_t>(b)];
  }
  std::array<double, ReportBandCount> refs{};
  double linear = 0, weighted = 0;
  for (int b = 0; b < OctaveBandCount; ++b) {
    // The totals are summed as powers and converted once at the end. The weighted sum uses the
    // same factors as EnergyHistogram::series(), so the A-weighted energy and its reference match.
    const double w = power[static_cast<std::size_t>(b)];
    refs[static_cast<std::size_t>(b)] = freeFieldEnergyAt10m(w);
    linear += w;
    weighted += w * aWeightingFactor(b);
  }
  refs[LinearTotal] = freeFieldEnergyAt10m(linear);
  refs[AWeightedTotal] = freeFieldEnergyAt10m(weighted);
  return refs;
}

ReceiverReport makeReceiverReport(const ResultsHeader& header, const ReceiverBlock& block,
                                  bool keepHistogram) {
  ReceiverReport r;
  r.index = block.index;
  r.position = block.position;
  r.axis = block.axis;
  r.directTime = block.histogram.directTime;
  r.precision = block.histogram.precision;
  const auto refs = strengthReferences(header);
  // One origin serves all bands and totals, so their time limits count from the same class even
  // where a band's own energy starts later.
  const std::size_t origin = block.histogram.directClass();
  r.origin = origin;
  // The report holds its own copy of the histogram, so it can outlive the block; without
  // keepHistogram the pointer is left unset.
  if (keepHistogram) r.histogram = std::make_shared<const EnergyHistogram>(block.histogram);
  for (int i = 0; i < ReportBandCount; ++i) {
    BandReport& band = r.bands[static_cast<std::size_t>(i)];
    std::optional<double> reference;
    if (refs) reference = (*refs)[static_cast<std::size_t>(i)];
    band.parameters = computeAcousticParameters(block.histogram.series(i), origin,
                                                block.histogram.precision, reference);
    // The lateral values are stored per octave band only, so the totals at 10 and 11 get none;
    // indexing with them would run past the arrays.
    if (i < OctaveBandCount) {
      const auto b = static_cast<std::size_t>(i);
      if (block.lfc) band.LFC = (*block.lfc)[b];
      if (block.le) band.LE = (*block.le)[b];
      if (block.lf) band.LF = (*block.lf)[b];
    }
  }
  addNotes(r, block.labelled);
  return r;
}

}  // namespace veltrox
