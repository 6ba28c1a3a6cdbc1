// The text of one hit record: receiver ("%4u"), source ("%3d"), time, the
// ten band energies, the number of points and each point with its wall
// ("%u" and "%g" for the rest, commas between), ended by a line end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "acoustics/band_spectrum.h"
#include "foundation/line_writer.h"
#include "tracer/hit_path.h"

namespace veltrox {

// The longest record: every number at its widest, a full path.
inline constexpr std::size_t MaxHitRecordLength =
    2 * (IntegerTextSize + 1) + (BandCount + 1) * (GeneralNumberSize + 1) + IntegerTextSize + 1 +
    HitPath::Capacity * (IntegerTextSize + 1 + 3 * (GeneralNumberSize + 1)) + 1;

// Writes the record into `out` (room for MaxHitRecordLength); returns its end.
inline char* printHitRecord(char* out, std::uint32_t receiver, std::int32_t source, double time,
                            const Spectrum& energy, const HitPath& path) {
  LineWriter line(out);
  line.putUnsigned(receiver, 4).put(',').putSigned(source, 3).put(',').putGeneral(time);
  for (float band : energy.bands) line.put(',').putGeneral(band);
  line.put(',').putUnsigned(path.count());
  for (std::uint16_t i = 0; i < path.count(); ++i) {
    const HitPath::Entry& entry = path[i];
    line.put(',').putUnsigned(entry.wallIndex);
    line.put(',').putGeneral(entry.point.x);
    line.put(',').putGeneral(entry.point.y);
    line.put(',').putGeneral(entry.point.z);
  }
  return line.put('\n').end();
}

}  // namespace veltrox
