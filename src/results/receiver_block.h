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

class ImpulseResponse;
class Microphone;
class MicrophoneTable;
class ParameterFile;

// Gain factors (not dB) for the ten octave bands.
using BandGains = std::array<float, 10>;
inline constexpr BandGains UnitGains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The receivers section: [Parameters], every stored receiver in index order
// headed "[Microphone_i]", then "[End]".
void writeMicrophones(std::ostream& out, const MicrophoneTable& table);

// One receiver's block in the layout the Format setting selects: labelled
// from 1.2 on, the older unlabelled one below.
void writeMicrophoneBlock(std::ostream& out, const Microphone& microphone);

// Fills a new receiver from the block the file is positioned at (the first
// file of a sum).
void loadBlock(Microphone& microphone, ParameterFile& file, double delay, const BandGains& gains);

// Adds the block the file is positioned at into an existing receiver (the
// later files of a sum): position and axis replaced, lateral spectra and
// histogram added, the direct time the earlier of the two.
void addBlock(Microphone& microphone, ParameterFile& file, double delay, const BandGains& gains);

// Adds the N + 1 class rows of a block into the histogram, each moved later
// by whole classes of the delay (the tail piling up in the last class) and
// weighted by the gains.
void readClasses(ImpulseResponse& histogram, std::istream& in, double delay,
                 const BandGains& gains);

// Called before every 128th class line is written so that the user interface
// stays alive while long histograms are written. By default it dispatches
// the thread's pending messages; an empty function restores that default.
void setClassLinePump(std::function<void()> pump);

}  // namespace veltrox
