// A fresh directory for one test, made the current directory while the
// object lives, and removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace veltrox::testing {

class TempDir {
 public:
  explicit TempDir(bool enter = true);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file (relative to the directory) and returns its full path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;
  // Reads a file (relative to the directory); empty when missing.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_;
};

}  // namespace veltrox::testing
