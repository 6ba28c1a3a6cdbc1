// External merge sort of a text file in place, in the plain byte order of
// its lines (unsigned bytes, the line end not counted), so that lines that
// begin with right-aligned numbers of equal width come out in numeric order.
//
// The file is read in blocks that are sorted in memory. A file of one block
// is written back at once; otherwise the blocks go as ascending runs, one
// after another, over up to 64 temporary files, and runs are merged up to 64
// ways at a time between two groups of temporary files until one merge can
// write the whole result back into the file itself: a file of up to 64
// blocks takes that single merge. Memory is bounded by the block (and the
// longest line): the merge's read buffers share out the block's bytes, with
// at least 64 KiB each.
//
// Lines of any length and any first byte (empty lines included) are kept
// whole; a last line without a line end gets one. Failures are fatal
// errors: "Out of memory", "Can't open %s: %s", "Can't write to %s".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrox {

class Diagnostics;

// The in-memory block of the distribution: it ends at whichever limit is
// reached first (a single longer line still makes a block of its own).
struct SortBlock {
  std::size_t lines = std::size_t{1} << 20;
  std::size_t bytes = std::size_t{64} << 20;
};

// Sorts the lines of the named file in place. The temporary files are made
// next to it and are gone when the call returns.
void sortTextFile(const std::string& fileName, Diagnostics& diagnostics,
                  const SortBlock& block = SortBlock());

// One file taking part in the sort.
class SortFile {
 public:
  enum class Mode { Read, Write };

  // The file to sort: every block read from it is sorted in memory.
  SortFile(std::string path, const SortBlock& block);
  // A temporary file in `directory`, created empty at once under a unique
  // name (mkstemp); deleted with the object.
  explicit SortFile(const std::string& directory);
  ~SortFile();
  SortFile(const SortFile&) = delete;
  SortFile& operator=(const SortFile&) = delete;

  void open(Mode mode);
  void close();
  // Closes, deletes the temporary file, and takes `path` as a normal file.
  void retarget(const std::string& path);

  // Writes one line with its line end (one is added when it has none) and
  // counts a new ascending run when the line is smaller than the last one.
  void writeLine(std::string_view line);
  // The next line with its line end, or nothing at the end of the file.
  // Valid until the next call.
  std::optional<std::string_view> nextLine();

  const std::string& path() const { return path_; }
  bool isTemporary() const { return isTemporary_; }
  int runs() const { return runs_; }
  // Whether `line` is smaller than the last line written (false when none).
  bool startsNewRun(std::string_view line) const;

 private:
  struct Entry {
    std::uint64_t key;  // the first 8 bytes, big-endian, zero-padded
    std::size_t offset;
    std::size_t length;  // without the line end
  };

  bool readLine();
  void refill();
  [[noreturn]] void failOpen() const;
  [[noreturn]] void failWrite() const;
  void closeQuietly();

  std::string path_;
  bool isTemporary_ = false;
  int sortOnRead_ = 0;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> ioBuffer_;
  SortBlock block_;
  // The file to sort is read a block at a time; temporary files a line at
  // a time.
  bool blockMode_ = false;
  bool writing_ = false;
  int runs_ = 0;
  std::string last_;
  bool hasLast_ = false;

  // The line just read by readLine (POSIX getline storage).
  char* line_ = nullptr;
  std::size_t lineCapacity_ = 0;
  std::size_t lineLength_ = 0;
  bool pending_ = false;  // line_ holds a line the last block had no room for

  std::vector<char> arena_;
  std::vector<Entry> entries_;
  std::size_t current_ = 0;
};

// The file to sort and the temporary files of its runs, made as they are
// needed: the first group takes the sorted blocks, the second the runs of
// the first merge pass, and so on in turn.
class FileSorter {
 public:
  // Runs merged at once, and so the files of a group.
  static constexpr std::size_t Ways = 64;

  FileSorter(std::string fileName, const SortBlock& block);
  ~FileSorter();
  FileSorter(const FileSorter&) = delete;
  FileSorter& operator=(const FileSorter&) = delete;
  void sort();
  // Merge passes made by the last sort, the final one included (none when
  // the file was a single block).
  int passes() const { return passes_; }

 private:
  struct Group;
  // Sorts the blocks of the file; false when the file was one block and is
  // sorted already.
  bool distribute();
  // One merge pass from the current group to the other, or into the file
  // itself when every input holds at most one run; true when it was that
  // final one.
  bool mergePass();

  std::string fileName_;
  std::string directory_;
  SortBlock block_;
  std::unique_ptr<Group> groups_[2];
  int current_ = 0;
  int passes_ = 0;
};

}  // namespace veltrox
