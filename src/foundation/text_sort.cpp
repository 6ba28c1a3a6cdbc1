#include "foundation/text_sort.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "foundation/diagnostics.h"

namespace veltrox {

namespace {

// Ends the sort with the text of its failure; sortTextFile shows it once the
// sorter and its temporary files are gone.
[[noreturn]] void fatalError(const char* format, ...) VELTROX_PRINTF_FORMAT(1, 2);
void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatMessageV(format, args);
  va_end(args);
  throw FatalError(text);
}

constexpr std::size_t IoBufferSize = std::size_t{1} << 18;

// The line without its line end: what lines are ordered by.
std::string_view content(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

std::uint64_t prefixKey(const char* text, std::size_t length) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text, std::min<std::size_t>(length, 8));
  std::uint64_t key = 0;
  for (unsigned char b : bytes) key = (key << 8) | b;
  return key;
}

std::size_t writeBytes(const void* data, std::size_t size, std::FILE* file) {
#ifdef __GLIBC__
  return fwrite_unlocked(data, 1, size, file);
#else
  return std::fwrite(data, 1, size, file);
#endif
}

std::string directoryOf(const std::string& fileName) {
  const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

#ifdef _WIN32
// The Windows C runtime has no getline: the same contract, a line of any
// length into a buffer that grows with realloc, with room left for the zero.
ssize_t getline(char** line, std::size_t* capacity, std::FILE* file) {
  std::size_t length = 0;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (!*line || length + 2 > *capacity) {
      const std::size_t grown = std::max<std::size_t>(*capacity * 2, 128);
      char* bigger = static_cast<char*>(std::realloc(*line, grown));
      if (!bigger) return -1;
      *line = bigger;
      *capacity = grown;
    }
    (*line)[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0) return -1;
  (*line)[length] = '\0';
  return static_cast<ssize_t>(length);
}
#endif

}  // namespace

SortFile::SortFile(std::string path, const SortBlock& block)
    : path_(std::move(path)), sortOnRead_(2), block_(block), blockMode_(true) {
  block_.lines = std::max<std::size_t>(block_.lines, 1);
  block_.bytes = std::max<std::size_t>(block_.bytes, 1);
}

SortFile::SortFile(const std::string& directory) : isTemporary_(true) {
  block_.lines = 1;
  block_.bytes = 1;
  std::string name = directory + "/.veltrox-sort-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) fatalError("Can't open %s: %s", name.c_str(), std::strerror(errno));
  ::close(fd);
  path_ = name;
}

SortFile::~SortFile() {
  closeQuietly();
  if (isTemporary_) ::unlink(path_.c_str());
  std::free(line_);
}

void SortFile::failOpen() const {
  fatalError("Can't open %s: %s", path_.c_str(), std::strerror(errno));
}

void SortFile::failWrite() const {
  fatalError("Can't write to %s", path_.c_str());
}

void SortFile::closeQuietly() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void SortFile::open(Mode mode) {
  close();
  if (!ioBuffer_) ioBuffer_ = std::make_unique<char[]>(IoBufferSize);
  file_ = std::fopen(path_.c_str(), mode == Mode::Write ? "w" : "r");
  if (!file_) failOpen();
  std::setvbuf(file_, ioBuffer_.get(), _IOFBF, IoBufferSize);
  writing_ = mode == Mode::Write;
  if (writing_) {
    runs_ = 0;
    hasLast_ = false;
  } else {
    pending_ = false;
    entries_.clear();
    current_ = 0;
    if (sortOnRead_ > 0) {
      // Room for a whole block at once, but no more than the file needs.
      struct stat info {};
      std::size_t size = block_.bytes;
      if (::fstat(fileno(file_), &info) == 0 && info.st_size >= 0) {
        size = std::min(size, static_cast<std::size_t>(info.st_size) + 1);
      }
      arena_.reserve(size);
    }
  }
  if (sortOnRead_ > 0) --sortOnRead_;
}

void SortFile::close() {
  if (!file_) return;
  const bool failed = std::ferror(file_) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (writing_ && (failed || closeFailed)) failWrite();
}

void SortFile::retarget(const std::string& path) {
  close();
  if (isTemporary_) ::unlink(path_.c_str());
  path_ = path;
  isTemporary_ = false;
}

bool SortFile::startsNewRun(std::string_view line) const {
  return hasLast_ && content(line) < std::string_view(last_);
}

void SortFile::writeLine(std::string_view line) {
  if (!file_) failWrite();
  const bool ended = !line.empty() && line.back() == '\n';
  if (writeBytes(line.data(), line.size(), file_) != line.size()) failWrite();
  if (!ended && writeBytes("\n", 1, file_) != 1) failWrite();
  if (startsNewRun(line) || !hasLast_) ++runs_;
  last_.assign(content(line));
  hasLast_ = true;
}

bool SortFile::readLine() {
  const ssize_t n = getline(&line_, &lineCapacity_, file_);
  if (n < 0) {
    if (std::ferror(file_)) failOpen();
    return false;
  }
  lineLength_ = static_cast<std::size_t>(n);
  // A last line without a line end gets one, so that it cannot run into the
  // line written after it. getline's buffer always has room for it (the
  // terminating zero).
  if (line_[lineLength_ - 1] != '\n') line_[lineLength_++] = '\n';
  return true;
}

void SortFile::refill() {
  arena_.clear();
  entries_.clear();
  current_ = 0;
  while (entries_.size() < block_.lines) {
    if (!pending_ && !readLine()) break;
    pending_ = false;
    if (!entries_.empty() && arena_.size() + lineLength_ > block_.bytes) {
      pending_ = true;  // starts the next block
      break;
    }
    const std::size_t offset = arena_.size();
    arena_.insert(arena_.end(), line_, line_ + lineLength_);
    entries_.push_back({prefixKey(line_, lineLength_ - 1), offset, lineLength_ - 1});
  }
  const char* base = arena_.data();
  if (sortOnRead_ != 0) {
    std::sort(entries_.begin(), entries_.end(), [base](const Entry& a, const Entry& b) {
      if (a.key != b.key) return a.key < b.key;
      // Equal keys: the first min(8, length) bytes are equal.
      const std::size_t n = std::min(a.length, b.length);
      const std::size_t skip = std::min<std::size_t>(8, n);
      const int c = std::memcmp(base + a.offset + skip, base + b.offset + skip, n - skip);
      if (c != 0) return c < 0;
      return a.length < b.length;
    });
  }
}

std::optional<std::string_view> SortFile::nextLine() {
  if (!file_) return std::nullopt;
  if (!blockMode_) {
    if (!readLine()) return std::nullopt;
    return std::string_view(line_, lineLength_);
  }
  if (current_ >= entries_.size()) {
    refill();
    if (entries_.empty()) return std::nullopt;
  }
  const Entry& e = entries_[current_++];
  return std::string_view(arena_.data() + e.offset, e.length + 1);
}

namespace {

constexpr std::size_t WriteBufferSize = std::size_t{1} << 20;
constexpr std::size_t MinReadBuffer = std::size_t{64} << 10;

[[noreturn]] void failOpen(const std::string& path) {
  fatalError("Can't open %s: %s", path.c_str(), std::strerror(errno));
}

[[noreturn]] void failWrite(const std::string& path) {
  fatalError("Can't write to %s", path.c_str());
}

std::FILE* openFile(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) failOpen(path);
  return file;
}

std::size_t readBytes(void* data, std::size_t size, std::FILE* file) {
#ifdef __GLIBC__
  return fread_unlocked(data, 1, size, file);
#else
  return std::fread(data, 1, size, file);
#endif
}

// Orders two lines by their contents (line ends not counted), the first
// `skip` bytes of both known to be equal.
bool contentLess(const char* a, std::size_t aLength, const char* b, std::size_t bLength,
                 std::size_t skip) {
  const std::size_t n = std::min(aLength, bLength);
  const int c = std::memcmp(a + skip, b + skip, n - skip);
  return c != 0 ? c < 0 : aLength < bLength;
}

// A line of a block in memory: its first 16 bytes as two big-endian
// numbers (zero-padded), so that most comparisons read no text.
struct BlockLine {
  std::uint64_t key[2];
  const char* text;
  std::size_t length;  // without the line end
};

BlockLine blockLine(const char* text, std::size_t length) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, text, std::min<std::size_t>(length, 16));
  BlockLine line{{0, 0}, text, length};
  for (int i = 0; i < 16; ++i) line.key[i / 8] = (line.key[i / 8] << 8) | bytes[i];
  return line;
}

bool blockLess(const BlockLine& a, const BlockLine& b) {
  if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
  if (a.key[1] != b.key[1]) return a.key[1] < b.key[1];
  // Equal keys: the first min(16, length) bytes are equal (a zero byte of
  // the text against the padding is settled by the lengths).
  return contentLess(a.text, a.length, b.text, b.length,
                     std::min<std::size_t>(16, std::min(a.length, b.length)));
}

// Buffered output to one file; any failure is fatal.
class Writer {
 public:
  Writer(std::string path, const char* mode)
      : path_(std::move(path)), file_(openFile(path_, mode)), buffer_(new char[WriteBufferSize]) {
    std::setvbuf(file_, buffer_.get(), _IOFBF, WriteBufferSize);
  }
  ~Writer() {
    if (file_) std::fclose(file_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const char* data, std::size_t size) {
    if (writeBytes(data, size, file_) != size) failWrite(path_);
    written_ += size;
  }
  std::uint64_t written() const { return written_; }
  void close() {
    const bool failed = std::ferror(file_) != 0;
    const bool closeFailed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed || closeFailed) failWrite(path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t written_ = 0;
};

// The file to sort, read a block at a time straight into one buffer; the
// lines of each block come sorted.
class BlockReader {
 public:
  BlockReader(const std::string& path, const SortBlock& block)
      : path_(path), file_(openFile(path, "r")), block_(block) {
    // Room for a whole block, but no more than the file needs.
    std::size_t size = block_.bytes;
    struct stat info {};
    if (::fstat(fileno(file_), &info) == 0 && info.st_size >= 0)
      size = std::min(size, static_cast<std::size_t>(info.st_size));
    resize(size + 1);
  }
  ~BlockReader() { std::fclose(file_); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block's lines in order (none at the end of the file); valid
  // until the next call.
  const std::vector<BlockLine>& next() {
    lines_.clear();
    std::size_t first = begin_;  // where the block starts in the buffer
    std::size_t scan = begin_;
    while (lines_.size() < block_.lines) {
      const char* start = buffer_.get() + begin_;
      const void* found = std::memchr(buffer_.get() + scan, '\n', end_ - scan);
      if (found) {
        const std::size_t stop = static_cast<const char*>(found) - buffer_.get() + 1;
        if (!lines_.empty() && stop - first > block_.bytes) break;  // starts the next block
        lines_.push_back(blockLine(start, stop - begin_ - 1));
        begin_ = scan = stop;
        continue;
      }
      scan = end_;
      if (atEnd_) {
        if (begin_ == end_) break;
        // A last line without a line end gets one; the buffer always has
        // room for it.
        buffer_[end_++] = '\n';
        lines_.push_back(blockLine(start, end_ - begin_ - 1));
        begin_ = scan = end_;
        break;
      }
      // More is read only once the buffer holds nothing but this block: the
      // block moves to the front first (at most once a block).
      if (first > 0) {
        std::memmove(buffer_.get(), buffer_.get() + first, end_ - first);
        for (BlockLine& line : lines_) line.text -= first;
        begin_ -= first, scan -= first, end_ -= first;
        first = 0;
      }
      if (end_ + 1 >= capacity_) {
        if (!lines_.empty()) break;  // the line starts the next block
        // A single line longer than the block makes a block of its own.
        resize(2 * capacity_);
      }
      const std::size_t n = readBytes(buffer_.get() + end_, capacity_ - 1 - end_, file_);
      if (n == 0) {
        if (std::ferror(file_)) failOpen(path_);
        atEnd_ = true;
      }
      end_ += n;
    }
    std::sort(lines_.begin(), lines_.end(), blockLess);
    return lines_;
  }
  // Whether the whole file has been handed out.
  bool done() const { return atEnd_ && begin_ == end_; }

 private:
  void resize(std::size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (buffer_) {
      std::memcpy(bigger.get(), buffer_.get(), end_);
      // The lines found so far point into the old buffer.
      for (BlockLine& line : lines_) line.text = bigger.get() + (line.text - buffer_.get());
    }
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::string path_;
  std::FILE* file_;
  SortBlock block_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  // The bytes read and not yet handed out.
  std::size_t begin_ = 0, end_ = 0;
  bool atEnd_ = false;
  std::vector<BlockLine> lines_;
};

void writeBlock(const std::vector<BlockLine>& lines, Writer& out) {
  // Each line is followed by its line end in the buffer.
  for (const BlockLine& line : lines) out.write(line.text, line.length + 1);
}

// One temporary file read back a run at a time.
class RunReader {
 public:
  RunReader(std::string path, std::size_t bufferSize)
      : path_(std::move(path)),
        file_(openFile(path_, "rb")),
        buffer_(new char[bufferSize]),
        capacity_(bufferSize) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~RunReader() { std::fclose(file_); }
  RunReader(const RunReader&) = delete;
  RunReader& operator=(const RunReader&) = delete;

  // The next run, of `bytes` bytes, starts; its first line is current.
  void startRun(std::uint64_t bytes) {
    left_ = bytes;
    advance();
  }
  // Whether the run has a current line, and that line without its end.
  bool active() const { return active_; }
  const char* text() const { return buffer_.get() + line_; }
  std::size_t length() const { return length_; }
  // Makes the run's next line current.
  void advance() {
    active_ = left_ > 0;
    if (!active_) return;
    std::size_t scan = begin_;
    for (;;) {
      const void* found = std::memchr(buffer_.get() + scan, '\n', end_ - scan);
      if (found) {
        const std::size_t stop = static_cast<const char*>(found) - buffer_.get() + 1;
        line_ = begin_;
        length_ = stop - begin_ - 1;
        left_ -= stop - begin_;
        begin_ = stop;
        return;
      }
      // The line goes on beyond the buffer: its start moves to the front,
      // and the buffer doubles when the line fills it.
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      scan = end_;
      if (end_ == capacity_) {
        std::unique_ptr<char[]> bigger(new char[2 * capacity_]);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ *= 2;
      }
      const std::size_t n = readBytes(buffer_.get() + end_, capacity_ - end_, file_);
      // A run ends with a line end: a short file is a failed read.
      if (n == 0) failOpen(path_);
      end_ += n;
    }
  }

 private:
  std::string path_;
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t line_ = 0, length_ = 0;
  std::uint64_t left_ = 0;
  bool active_ = false;
};

// Merges the current runs of some readers into `out`: a tree of losers, so
// that each line costs one comparison per level. On equal lines the reader
// listed first goes first.
void mergeRuns(const std::vector<RunReader*>& runs, Writer& out) {
  const std::size_t k = runs.size();
  if (k == 0) return;
  const auto less = [&runs](std::size_t a, std::size_t b) {
    const RunReader& x = *runs[a];
    const RunReader& y = *runs[b];
    if (!x.active()) return false;
    if (!y.active()) return true;
    if (contentLess(x.text(), x.length(), y.text(), y.length(), 0)) return true;
    if (contentLess(y.text(), y.length(), x.text(), x.length(), 0)) return false;
    return a < b;
  };
  // Node n has children 2n and 2n + 1; the readers are the leaves k..2k-1.
  // losers[n] keeps the loser of the match at node n, losers[0] the winner.
  std::size_t losers[2 * FileSorter::Ways];
  std::size_t winners[2 * FileSorter::Ways];
  for (std::size_t i = 0; i < k; ++i) winners[k + i] = i;
  for (std::size_t n = k - 1; n > 0; --n) {
    const std::size_t a = winners[2 * n], b = winners[2 * n + 1];
    const bool bWins = less(b, a);
    winners[n] = bWins ? b : a;
    losers[n] = bWins ? a : b;
  }
  losers[0] = winners[1];
  for (;;) {
    std::size_t winner = losers[0];
    RunReader& best = *runs[winner];
    if (!best.active()) break;
    out.write(best.text(), best.length() + 1);
    best.advance();
    for (std::size_t n = (winner + k) / 2; n > 0; n /= 2)
      if (less(losers[n], winner)) std::swap(losers[n], winner);
    losers[0] = winner;
  }
}

}  // namespace

// The temporary files of one stage and the byte lengths of their runs.
struct FileSorter::Group {
  std::vector<std::unique_ptr<SortFile>> files;
  std::vector<std::vector<std::uint64_t>> runs;

  // The file that takes run `index` of the stage, made when first needed.
  const std::string& fileFor(std::size_t index, const std::string& directory) {
    const std::size_t f = index % Ways;
    if (f == files.size()) {
      files.push_back(std::make_unique<SortFile>(directory));
      runs.emplace_back();
    }
    return files[f]->path();
  }
  void record(std::size_t index, std::uint64_t bytes) { runs[index % Ways].push_back(bytes); }
  std::size_t mostRuns() const {
    std::size_t most = 0;
    for (const auto& r : runs) most = std::max(most, r.size());
    return most;
  }
  void clearRuns() {
    for (auto& r : runs) r.clear();
  }
};

FileSorter::FileSorter(std::string fileName, const SortBlock& block)
    : fileName_(std::move(fileName)), directory_(directoryOf(fileName_)), block_(block) {
  block_.lines = std::max<std::size_t>(block_.lines, 1);
  block_.bytes = std::max<std::size_t>(block_.bytes, 1);
}

FileSorter::~FileSorter() = default;

bool FileSorter::distribute() {
  BlockReader reader(fileName_, block_);
  const std::vector<BlockLine>* lines = &reader.next();
  if (reader.done()) {
    // One block: the file has been read whole and takes its sorted lines.
    Writer out(fileName_, "w");
    writeBlock(*lines, out);
    out.close();
    return false;
  }
  groups_[0] = std::make_unique<Group>();
  Group& group = *groups_[0];
  for (std::size_t run = 0; !lines->empty(); ++run) {
    // Run r goes to the end of file r mod Ways, which holds runs r - Ways,
    // r - 2 Ways, ... before it.
    Writer out(group.fileFor(run, directory_), run < Ways ? "wb" : "ab");
    writeBlock(*lines, out);
    group.record(run, out.written());
    out.close();
    lines = &reader.next();
  }
  current_ = 0;
  return true;
}

bool FileSorter::mergePass() {
  Group& input = *groups_[current_];
  const std::size_t most = input.mostRuns();
  const bool final = most <= 1;
  // The block's bytes shared out as the read buffers.
  const std::size_t bufferSize = std::max(MinReadBuffer, block_.bytes / Ways);
  std::vector<std::unique_ptr<RunReader>> readers;
  for (const auto& file : input.files)
    readers.push_back(std::make_unique<RunReader>(file->path(), bufferSize));
  std::vector<RunReader*> merged;
  auto startRuns = [&](std::size_t index) {
    merged.clear();
    for (std::size_t f = 0; f < readers.size(); ++f) {
      if (index >= input.runs[f].size()) continue;
      readers[f]->startRun(input.runs[f][index]);
      merged.push_back(readers[f].get());
    }
  };
  if (final) {
    startRuns(0);
    Writer out(fileName_, "w");
    mergeRuns(merged, out);
    out.close();
  } else {
    std::unique_ptr<Group>& next = groups_[1 - current_];
    if (!next) next = std::make_unique<Group>();
    next->clearRuns();
    // Merge r takes run r of every input file and goes to output file
    // r mod Ways, as the distribution placed them.
    for (std::size_t run = 0; run < most; ++run) {
      startRuns(run);
      Writer out(next->fileFor(run, directory_), run < Ways ? "wb" : "ab");
      mergeRuns(merged, out);
      next->record(run, out.written());
      out.close();
    }
    current_ = 1 - current_;
  }
  ++passes_;
  return final;
}

void FileSorter::sort() {
  passes_ = 0;
  if (distribute())
    while (!mergePass()) {
    }
  // The temporary files go as soon as the sort is done.
  groups_[0].reset();
  groups_[1].reset();
}

void sortTextFile(const std::string& fileName, Diagnostics& diagnostics, const SortBlock& block) {
  try {
    FileSorter sorter(fileName, block);
    sorter.sort();
  } catch (const std::bad_alloc&) {
    // The sorter is gone by now, and its temporary files with it.
    diagnostics.fatalf("Out of memory");
  } catch (const FatalError& failure) {
    diagnostics.fatal(failure.what());
  }
}

}  // namespace veltrox
