// The shares of the energy an absorption keeps, 1 - alpha per band, worked
// out once for a face instead of at every reflection on it.
#pragma once

#include "acoustics/band_spectrum.h"

namespace veltrox {

struct KeptShares {
  double factor[BandCount] = {};

  KeptShares() = default;
  explicit KeptShares(const Spectrum& alpha);

  // Spectrum::applyAbsorption(alpha) on e: the same bits, two bands at a
  // time.
  void applyTo(Spectrum& e) const;
};

}  // namespace veltrox
