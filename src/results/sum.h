// Sum adds up the results files of several runs (one per source, say) into
// one results file, as if all sources had played together: every receiver's
// histograms are added band by band, each file moved later by its own delay
// and weighted by its own gain per band.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "results/receiver_block.h"

namespace veltrox {

class Diagnostics;
class MicrophoneTable;
class ParameterFile;
class TraceSettings;

// What a Sum call works on: the settings, which the first file's
// [Parameters] replace and which name the output, the receiver table the
// files are added into, and where its messages go.
struct SumContext {
  TraceSettings& settings;
  MicrophoneTable& receivers;
  Diagnostics& diagnostics;
  // Keeps the user interface alive while the sum is written; may be empty.
  std::function<void()> pump;
};

// One results file of the list: its name (prefix in front), its delay in
// seconds and its ten gain factors.
struct SumEntry {
  std::string name;
  double delay = 0.0;
  BandGains gains{};
};

// The list file: a prefix for every name, the output (and model) name, and
// the files, up to the first empty line or the end of the file.
struct SumList {
  std::string prefix;
  std::string output;
  std::vector<SumEntry> entries;
  bool truncated = false;   // more than MaxSumFiles files were listed
  bool unreadable = false;  // a line longer than any list holds ended it
};

inline constexpr std::size_t MaxSumFiles = 128;

// Splits one file line: name, delay in ms, gains in dB for the ten bands; a
// missing field repeats the last one given (the name gives 0).
SumEntry parseSumLine(const std::string& line, const std::string& prefix);
SumList readSumList(std::istream& in);

// What one Sum call carries from file to file.
struct SumTally {
  bool started = false;                         // a first file has been loaded
  std::vector<std::uint32_t> filesPerReceiver;  // indexed like the table
  std::int32_t pyramidsTraced = 8;              // of the last file summed
  double meanFreePath = 1.0;
  std::uint32_t filesSummed = 0;
};

// Adds one open results file into the receiver table. The first file sets
// the parameters and makes the receivers; a later one is added into them by
// block order. Returns the number of receiver blocks read plus one, or 0 when
// the file could not be used.
// `name` is the file's name for messages.
int sumFile(const SumContext& context, ParameterFile& file, const std::string& name, bool first,
            double delay, const BandGains& gains, SumTally& tally);

// Writes the summed results file named after the list's output name.
int writeSum(const SumContext& context, const std::string& outputName, SumTally& tally);

// The body of Sum, run inside the entry point's busy frame. Returns 1 when
// the list was processed, 0 after an error box naming a list file that
// could not be read or an output file that could not be created or written.
// A truncated results file ends it with FatalError
// (the entry point turns that into the failure value).
int sumResults(const SumContext& context, const char* listFile);

}  // namespace veltrox
