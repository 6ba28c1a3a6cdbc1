#include "foundation/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrox {

std::FILE* openOutputFile(const std::string& name, bool append) {
#ifdef _WIN32
  return std::fopen(name.c_str(), append ? "a" : "w");
#else
  struct stat info {};
  if (!append && ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(name.c_str());
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, append ? "a" : "w");
  if (!file) ::close(fd);
  return file;
#endif
}

}  // namespace veltrox
