// An output file that replaces its name only when it is complete: it is
// written under a temporary name in the same folder and, on commit, flushed
// to the disk, the previous file moved to its backup name, and the new file
// renamed into place. A run that dies or a disk that fills mid-write thus
// leaves the previous file and its backup as they were. Whatever stands at
// the name, a symbolic link too, is replaced, never written through.
//
//   ReplacingFile file(name);
//   if (!file.isOpen()) report "Can't create";
//   file.stream() << ...;
//   switch (file.commit(backup)) ...
#pragma once

#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>

namespace veltrox {

class ReplacingFile {
 public:
  enum class Outcome {
    Done,
    CannotWrite,   // a write, the flush or the sync failed: nothing was moved
    CannotCreate,  // the new file could not take the name
    CannotBackUp,  // the previous file could not be moved aside: the new
                   // one is left at temporaryName()
  };

  explicit ReplacingFile(std::string name);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // False when the temporary file could not be created.
  bool isOpen() const { return fd_ >= 0; }
  std::ostream& stream() { return out_; }
  const std::string& temporaryName() const { return temporary_; }

  // With a backup name, a regular file or a link at the name is moved there
  // first (replacing an older backup). A failed commit removes the
  // temporary file, except after CannotBackUp.
  Outcome commit(const std::string& backupName = std::string());

 private:
  bool finishWriting();
  void discard();

  std::string name_;
  std::string temporary_;
  int fd_ = -1;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
  std::ostream out_{nullptr};
};

}  // namespace veltrox
