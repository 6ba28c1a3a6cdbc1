#include "tracer/classic_random.h"

namespace veltrox {

ClassicRandom& threadRandom() {
  thread_local ClassicRandom generator;
  return generator;
}

std::uint32_t pyramidRandomState(std::uint32_t runSeed, std::uint32_t source,
                                 std::uint32_t pyramid) {
  // splitmix64's finaliser over the three numbers packed into 64 bits.
  std::uint64_t z =
      (std::uint64_t{runSeed} << 32 | pyramid) ^ (std::uint64_t{source} * 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<std::uint32_t>(z ^ (z >> 32));
}

}  // namespace veltrox
