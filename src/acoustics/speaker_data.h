// The loudspeaker data of the source being traced: band powers and a
// directivity table of 18 rows (half-planes through the axis, 10 degrees
// apart) by 36 columns (angles from the axis in that plane), read from a
// .spk file and kept, with its name, until a source names another file.
// Without usable data a source is omnidirectional at 110 dB.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "acoustics/band_spectrum.h"
#include "acoustics/sound_source.h"
#include "foundation/diagnostics.h"

namespace veltrox {

inline constexpr int DirectivityRows = 18;
inline constexpr int DirectivityColumns = 36;
// 110 dB as a power, the emission of a source without speaker data.
inline constexpr double OmnidirectionalPower = 1e11;
// The cached name at attach: a source that names it runs omnidirectional
// without trying to read a file.
inline constexpr const char* NoSpeakerName = "*.spk";

// A row and column of the directivity table.
struct DirectivityCell {
  int row = 0;
  int column = 0;
  friend bool operator==(const DirectivityCell&, const DirectivityCell&) = default;
};

// The cell that the unit direction v falls in, for a source aimed along
// `axis` with `roll` degrees: rows beyond 170 degrees come back as rows
// 0..17 with the column mirrored to the other side of the axis.
DirectivityCell directivityCell(const Vector3& axis, double roll, const Vector3& v);

class SpeakerData {
 public:
  // 110 dB in every band, cached name "*.spk", bands 0..9, not valid. The
  // problems of the files read go to `diagnostics`.
  explicit SpeakerData(Diagnostics& diagnostics);

  // Reads a speaker file; true when at least one band was read. The name is
  // cached whatever happens, and written with "\" separators it is opened
  // with "/".
  bool loadFile(const std::string& name);
  // Makes this hold the source's speaker file, reading it unless it is the
  // one last asked for (names compared exactly: the file system tells
  // letter cases apart). True when nothing was read or the read succeeded.
  bool ensure(const SoundSource& source);

  // The power the source sends along the unit direction v. Constant time,
  // no allocation.
  Spectrum emission(const SoundSource& source, const Vector3& v) const;
  // The source block of the results file.
  void writeBlock(const SoundSource& source, std::ostream& out) const;

  bool valid() const { return valid_; }
  const std::string& cachedName() const { return cachedName_; }
  int firstBand() const { return firstBand_; }
  int lastBand() const { return lastBand_; }
  double power(int band) const { return power_[band]; }
  // The directivity factor times 1000, truncated.
  std::int32_t factor(int row, int column, int band) const { return table_[row][column][band]; }

 private:
  class Reader;
  bool read(Reader& in, const std::string& name);
  bool readBand(Reader& in, const std::string& name);
  // Warns that the file cannot be used, clears valid and gives false.
  bool truncatedFile(const std::string& name);
  void clearTable();

  std::int32_t table_[DirectivityRows][DirectivityColumns][BandCount];
  double power_[BandCount];
  std::string cachedName_{NoSpeakerName};
  int firstBand_ = 0;
  int lastBand_ = 9;
  bool valid_ = false;
  Diagnostics* diagnostics_;
};

}  // namespace veltrox
