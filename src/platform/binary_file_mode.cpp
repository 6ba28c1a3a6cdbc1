#include "platform/binary_file_mode.h"

#ifdef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#endif

namespace veltrox {

#ifdef _WIN32
BinaryFileMode::BinaryFileMode() : previous_(_fmode) {
  _fmode = _O_BINARY;
}
BinaryFileMode::~BinaryFileMode() {
  _fmode = previous_;
}
#else
BinaryFileMode::BinaryFileMode() = default;
BinaryFileMode::~BinaryFileMode() = default;
#endif

}  // namespace veltrox
