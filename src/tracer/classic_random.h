// The classic C-library generator: state × 214013 + 2531011, the draw being
// bits 16..30 of the state. Its state is kept per thread, starts at 1 and is
// never reseeded, so the first run of a process is repeatable and later runs
// continue the sequence.
#pragma once

#include <cstdint>

namespace veltrox {

class ClassicRandom {
 public:
  ClassicRandom() = default;
  explicit ClassicRandom(std::uint32_t state) : state_(state) {}

  // A value from 0 to 32767.
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 32767u);
  }
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 1;
};

// The calling thread's generator.
ClassicRandom& threadRandom();

// The starting state of one pyramid's own generator: a mix of the run's seed,
// the source and the pyramid's number, so that a randomised run gives the
// same result on any number of threads (though not the draws of one
// generator shared by all pyramids).
std::uint32_t pyramidRandomState(std::uint32_t runSeed, std::uint32_t source,
                                 std::uint32_t pyramid);

}  // namespace veltrox
