#include "tracer/classic_random.h"

namespace veltrox {

ClassicRandom& threadRandom() {
  thread_local ClassicRandom generator;
  return generator;
}

}  // namespace veltrox
