// Reads a results file, as a run or a sum writes it, into its header figures
// and one receiver block at a time, so that a file of many long histograms
// never has to be held whole. Both receiver layouts are read; any departure
// from the format is a ReportError naming the file and the line.
#pragma once

#include <array>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/energy_histogram.h"

namespace veltrox {

class Diagnostics;

class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const std::string& text) : std::runtime_error(text) {}
};

// Where a [Source] paragraph puts its source; empty fields when the lines
// are missing.
struct SourcePlacement {
  std::string name;
  std::optional<std::array<double, 3>> position;
  std::optional<std::array<double, 3>> direction;
};

struct ResultsHeader {
  std::string path;
  std::string model;    // [Model] Name, empty in a summed file
  float format = 1.0f;  // [Parameters] Format; the blocks tell their layout
  double time = 1.0;    // [Parameters] Time, s
  double precision = 0.001;
  std::size_t classCount = 0;  // lines of every impulse response
  // One entry per [Source] section: the band powers (10^(L/10)); a band
  // written as -999.9 dB (no power) is 0. Empty in a summed file.
  std::vector<BandValues> sourcePowers;
  // One entry per [Source] section, in the same order.
  std::vector<SourcePlacement> sources;
};

struct ReceiverBlock {
  unsigned index = 0;    // the number in [Microphone_n]
  bool labelled = true;  // "key = value" lines; false for the older layout
  std::array<double, 3> position{};
  std::array<double, 3> axis{};
  // Lateral fractions as written; the older layout stores LFC only.
  std::optional<BandValues> lfc, le, lf;
  EnergyHistogram histogram;
};

class ResultsReader {
 public:
  // Opens the file and reads everything up to the first receiver block.
  // The messages of its parameter-file reads go to `diagnostics`.
  ResultsReader(const std::string& path, Diagnostics& diagnostics);

  const ResultsHeader& header() const { return header_; }
  // The next receiver block; false once [End] has been read.
  bool next(ReceiverBlock& block);

 private:
  bool readLine(std::string& line);
  [[noreturn]] void fail(const std::string& what) const;
  Diagnostics& diagnostics_;
  void readHeader();
  void readSourcePowers(std::size_t sources);
  void readLabelled(ReceiverBlock& block, std::string firstLine);
  void readUnlabelled(ReceiverBlock& block, std::string firstLine);
  void readClasses(ReceiverBlock& block);
  std::string blockName() const;

  ResultsHeader header_;
  std::ifstream in_;
  std::string pending_;  // the header line of the next block
  unsigned line_ = 0;
  bool ended_ = false;
  unsigned blockIndex_ = 0;
};

}  // namespace veltrox
