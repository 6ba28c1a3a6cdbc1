// Files that the library opens while one of its calls runs are opened in
// binary mode on Windows, whatever mode their stream asks for: the results
// and every other file it writes end their lines with LF, byte for byte as
// on POSIX, and reading is not stopped by a stray Ctrl-Z. The C runtime's
// default mode is process-wide, so it is set for the call and given back to
// the host afterwards. On POSIX there is no text mode and nothing changes.
#pragma once

namespace veltrox {

class BinaryFileMode {
 public:
  BinaryFileMode();
  ~BinaryFileMode();
  BinaryFileMode(const BinaryFileMode&) = delete;
  BinaryFileMode& operator=(const BinaryFileMode&) = delete;

 private:
  int previous_ = 0;
};

}  // namespace veltrox
