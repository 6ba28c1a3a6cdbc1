// A picture of one receiver's response as SVG: one panel per band and per
// total, each with the energy histogram in dB against time after the direct
// sound, the backward-integrated decay curve down to the range it reaches,
// and the T30 line over its fit interval (-5 to -35 dB); beside them T30,
// EDT, C80 and G against frequency. The caption gives where the receiver and
// the sources stand.
#pragma once

#include <string>

#include "analysis/receiver_report.h"
#include "analysis/results_reader.h"

namespace veltrox {

struct DecayPlot {
  // title: what the picture shows, for example the file and the receiver.
  static std::string svg(const std::string& title, const ResultsHeader& header,
                         const ReceiverBlock& block, const ReceiverReport& report);
};

// "omni.spk at (1.5, 4, 1.9)" for each source of the file, joined by "; ";
// a summed file says it records none.
std::string sourcesCaption(const ResultsHeader& header);

}  // namespace veltrox
