// The entry of one fuzzer program: VELTROX_FUZZ_TARGET names its reader.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return veltrox::fuzz::VELTROX_FUZZ_TARGET(data, size);
}
