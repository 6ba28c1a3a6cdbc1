#include "foundation/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <locale>

namespace veltrox {

namespace {

// A name no other writer uses: the process, a counter and the clock, with
// O_EXCL settling any remaining clash.
std::string temporaryNameFor(const std::string& name, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path path(name);
  const std::string file = path.filename().string();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u-%x-%u.tmp", static_cast<long>(getpid()),
                counter.fetch_add(1), static_cast<unsigned>(ticks), attempt);
  return (path.parent_path() / ("." + file + suffix)).string();
}

int createExclusive(const std::string& name) {
#ifdef _WIN32
  return ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  // The mode of any new file (0666 less the umask), not mkstemp's 0600: the
  // file becomes the results file.
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

int syncFile(int fd) {
#ifdef _WIN32
  return ::_commit(fd);
#else
  return ::fsync(fd);
#endif
}

// The rename itself must reach the disk too before the run says it is done.
void syncFolder(const std::string& name) {
#ifndef _WIN32
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)name;
#endif
}

// A regular file or a link stands at the name: what a backup keeps.
bool previousFileAt(const std::string& name) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(name, error);
  return !error &&
         (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status));
}

bool renamed(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return !error;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string name) : name_(std::move(name)) {
  for (unsigned attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = temporaryNameFor(name_, attempt);
    fd_ = createExclusive(temporary_);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) return;
  buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd_, std::ios::out, 1 << 16);
  out_.rdbuf(buffer_.get());
  out_.imbue(std::locale::classic());
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) discard();
}

bool ReplacingFile::finishWriting() {
  out_.flush();
  bool good = out_.good() && syncFile(fd_) == 0;
  // The buffer owns the descriptor: closing it closes the file.
  out_.rdbuf(nullptr);
  if (!buffer_->close()) good = false;
  buffer_.reset();
  fd_ = -1;
  return good;
}

void ReplacingFile::discard() {
  if (fd_ >= 0) {
    out_.rdbuf(nullptr);
    buffer_.reset();
    fd_ = -1;
  }
  std::remove(temporary_.c_str());
}

ReplacingFile::Outcome ReplacingFile::commit(const std::string& backupName) {
  if (fd_ < 0) return Outcome::CannotCreate;
  if (!finishWriting()) {
    discard();
    return Outcome::CannotWrite;
  }
  const bool backedUp = !backupName.empty() && previousFileAt(name_);
  if (backedUp && !renamed(name_, backupName)) return Outcome::CannotBackUp;
  if (!renamed(temporary_, name_)) {
    // The previous file goes back where it was.
    if (backedUp) renamed(backupName, name_);
    discard();
    return Outcome::CannotCreate;
  }
  syncFolder(name_);
  return Outcome::Done;
}

}  // namespace veltrox
