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
constexpr int GroupSize = 4;

// The line without its line end: what lines are ordered by.
std::string_view content(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

bool lineLess(std::string_view a, std::string_view b) {
  return content(a) < content(b);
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

FileSorter::FileSorter(std::string fileName, const SortBlock& block)
    : fileName_(std::move(fileName)), block_(block) {
  const std::string directory = directoryOf(fileName_);
  for (int i = 0; i < 2 * GroupSize; ++i)
    temporaries_.push_back(std::make_unique<SortFile>(directory));
}

void FileSorter::distribute() {
  SortFile source(fileName_, block_);
  source.open(SortFile::Mode::Read);
  for (int i = 0; i < GroupSize; ++i) temporaries_[i]->open(SortFile::Mode::Write);
  int target = 0;
  while (const auto line = source.nextLine()) {
    if (temporaries_[target]->startsNewRun(*line)) target = (target + 1) % GroupSize;
    temporaries_[target]->writeLine(*line);
  }
  source.close();
  for (int i = 0; i < GroupSize; ++i) temporaries_[i]->close();
}

bool FileSorter::mergePass(SortFile* const* input, SortFile* const* output) {
  std::optional<std::string_view> current[GroupSize];
  bool final = true;
  for (int i = 0; i < GroupSize; ++i) {
    input[i]->open(SortFile::Mode::Read);
    current[i] = input[i]->nextLine();
    if (input[i]->runs() > 1) final = false;
  }
  const int outputs = final ? 1 : GroupSize;
  if (final) output[0]->retarget(fileName_);
  for (int i = 0; i < outputs; ++i) output[i]->open(SortFile::Mode::Write);
  // One run of every input is merged at a time, and each merged run goes to
  // the next output file: so every pass divides the number of runs by four.
  // (Picking the smallest line across run ends instead would let each run
  // end of an input end a run of the output too, and the passes would
  // barely shorten the work.)
  int target = 0;
  for (;;) {
    bool inRun[GroupSize];
    bool any = false;
    for (int i = 0; i < GroupSize; ++i) any |= inRun[i] = current[i].has_value();
    if (!any) break;
    for (;;) {
      int best = -1;
      for (int i = 0; i < GroupSize; ++i) {
        // On equal lines the lowest-numbered file goes first.
        if (inRun[i] && (best < 0 || lineLess(*current[i], *current[best]))) best = i;
      }
      if (best < 0) break;
      SortFile& out = *output[target];
      out.writeLine(*current[best]);
      current[best] = input[best]->nextLine();
      // A line smaller than the one just taken from the same input starts
      // that input's next run.
      if (!current[best] || out.startsNewRun(*current[best])) inRun[best] = false;
    }
    if (!final) target = (target + 1) % GroupSize;
  }
  for (int i = 0; i < GroupSize; ++i) input[i]->close();
  for (int i = 0; i < outputs; ++i) output[i]->close();
  ++passes_;
  return final;
}

void FileSorter::sort() {
  passes_ = 0;
  distribute();
  SortFile* first[GroupSize];
  SortFile* second[GroupSize];
  for (int i = 0; i < GroupSize; ++i) {
    first[i] = temporaries_[i].get();
    second[i] = temporaries_[GroupSize + i].get();
  }
  SortFile** input = first;
  SortFile** output = second;
  while (!mergePass(input, output)) std::swap(input, output);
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
