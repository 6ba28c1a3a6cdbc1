#include "foundation/replacing_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace veltrox {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Outcome = ReplacingFile::Outcome;

std::size_t entries(const TempDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
  return n;
}

TEST(ReplacingFile, TheNameChangesOnlyAtTheCommitAndThePreviousFileBecomesTheBackup) {
  TempDir dir;
  dir.write("out.txt", "old\n");
  {
    ReplacingFile file("out.txt");
    ASSERT_TRUE(file.isOpen());
    file.stream() << "new\n";
    file.stream().flush();
    EXPECT_EQ(dir.read("out.txt"), "old\n");
    EXPECT_EQ(file.commit("out.bak"), Outcome::Done);
  }
  EXPECT_EQ(dir.read("out.txt"), "new\n");
  EXPECT_EQ(dir.read("out.bak"), "old\n");
  EXPECT_EQ(entries(dir), 2u);
}

TEST(ReplacingFile, AFileNeverCommittedLeavesNothing) {
  TempDir dir;
  dir.write("out.txt", "old\n");
  {
    ReplacingFile file("out.txt");
    file.stream() << "half";
  }
  EXPECT_EQ(dir.read("out.txt"), "old\n");
  EXPECT_EQ(entries(dir), 1u);
}

TEST(ReplacingFile, ABackupThatCannotBeMadeKeepsBothFiles) {
  TempDir dir;
  dir.write("out.txt", "old\n");
  dir.write("out.bak/full", "");
  ReplacingFile file("out.txt");
  file.stream() << "new\n";
  EXPECT_EQ(file.commit("out.bak"), Outcome::CannotBackUp);
  EXPECT_EQ(dir.read("out.txt"), "old\n");
  std::ifstream kept(file.temporaryName());
  std::string line;
  EXPECT_TRUE(std::getline(kept, line));
  EXPECT_EQ(line, "new");
}

TEST(ReplacingFile, ANameHeldByAFolderIsNotTaken) {
  TempDir dir;
  fs::create_directories(dir.path() / "out.txt" / "full");
  ReplacingFile file("out.txt");
  file.stream() << "new\n";
  EXPECT_EQ(file.commit("out.bak"), Outcome::CannotCreate);
  EXPECT_TRUE(fs::is_directory(dir.path() / "out.txt"));
  EXPECT_FALSE(dir.exists("out.bak"));
  EXPECT_EQ(entries(dir), 1u);
}

TEST(ReplacingFile, AFolderThatCannotHoldItFailsAtOnce) {
  ReplacingFile file("/no/such/folder/out.txt");
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.commit(), Outcome::CannotCreate);
}

}  // namespace
}  // namespace veltrox
