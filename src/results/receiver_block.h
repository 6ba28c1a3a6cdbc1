// The receivers' part of a results file: the [Parameters] block, one block per
// receiver (position and axis, the direct-sound time, the lateral-energy
// quotients and the whole histogram) and the end marker; and the reading of
// such blocks back into receivers, moved by a delay and weighted per band,
// which is how Sum adds results files up.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>

namespace veltrox {

class Diagnostics;
class ImpulseResponse;
class Microphone;
class MicrophoneTable;
class ParameterFile;
class TraceSettings;

// Gain factors (not dB) for the ten octave bands.
using BandGains = std::array<float, 10>;
inline constexpr BandGains UnitGains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Blocks are labelled ("Position = ...") from Format 1.2 on, unlabelled below.
bool labelledLayout(float format);

// How receiver blocks are written.
struct BlockWriting {
  bool labelled = false;
  // Where "Direct wave = 0" is shown.
  Diagnostics* diagnostics = nullptr;
  // Called before every 128th class line, so that the user interface stays
  // alive while long histograms are written; may be empty.
  std::function<void()> pump;
};

// The receivers section: the [Parameters] of the settings, every stored
// receiver in index order headed "[Microphone_i]", then "[End]".
void writeMicrophones(std::ostream& out, const MicrophoneTable& table,
                      const TraceSettings& settings, const BlockWriting& how);

// One receiver's block in the layout chosen.
void writeMicrophoneBlock(std::ostream& out, const Microphone& microphone, const BlockWriting& how);

// Fills a new receiver from the block the file is positioned at (the first
// file of a sum). A block whose first line does not tell its layout is read
// as `labelled` says. A block cut short or spoilt is a fatal error, reported
// through the file's diagnostics.
void loadBlock(Microphone& microphone, ParameterFile& file, double delay, const BandGains& gains,
               bool labelled);

// Adds the block the file is positioned at into an existing receiver (the
// later files of a sum): position and axis replaced, lateral spectra and
// histogram added, the direct time the earlier of the two.
void addBlock(Microphone& microphone, ParameterFile& file, double delay, const BandGains& gains,
              bool labelled);

// Adds the N + 1 class rows of a block into the histogram, each moved later
// by whole classes of the delay (the tail piling up in the last class) and
// weighted by the gains. A row that cannot be read is fatal.
void readClasses(ImpulseResponse& histogram, std::istream& in, double delay, const BandGains& gains,
                 Diagnostics& diagnostics);

}  // namespace veltrox
