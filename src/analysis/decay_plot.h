// A picture of one receiver's response as SVG: one panel per band and per
// total, each with the energy histogram in dB against time after the direct
// sound, the backward-integrated decay curve and the fitted T30 line, on
// shared labelled axes with one legend.
#pragma once

#include <string>

#include "analysis/receiver_report.h"
#include "analysis/results_reader.h"

namespace veltrox {

struct DecayPlot {
  // title: what the picture shows, for example the file and the receiver.
  static std::string svg(const std::string& title, const ReceiverBlock& block,
                         const ReceiverReport& report);
};

}  // namespace veltrox
