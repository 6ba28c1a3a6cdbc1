#include "acoustics/kept_shares.h"

#include <cstdint>
#include <cstring>

namespace veltrox {

KeptShares::KeptShares(const Spectrum& alpha) {
  for (int i = 0; i < BandCount; ++i) factor[i] = 1.0 - double(alpha.bands[i]);
}

void KeptShares::applyTo(Spectrum& e) const {
  using Double2 = double __attribute__((vector_size(16)));
  using Mask2 = std::int64_t __attribute__((vector_size(16)));
  static_assert(BandCount % 2 == 0);
  for (int i = 0; i < BandCount; i += 2) {
    const Double2 bands = {double(e.bands[i]), double(e.bands[i + 1])};
    Double2 kept;
    std::memcpy(&kept, factor + i, sizeof kept);
    // A share that is not positive keeps nothing, as applyAbsorption has it.
    const Double2 product = (Double2)((Mask2)(bands * kept) & (kept > 0.0));
    e.bands[i] = static_cast<float>(product[0]);
    e.bands[i + 1] = static_cast<float>(product[1]);
  }
}

}  // namespace veltrox
