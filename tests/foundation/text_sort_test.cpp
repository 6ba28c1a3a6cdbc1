#include "foundation/text_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run/messages.h"
#include "support/recording_window_system.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

using testing::RecordingWindowSystem;
using testing::TempDir;

// What the sort must give: the lines (a missing last line end supplied)
// ordered by the standard library's sort of their bytes.
std::string referenceSort(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string sorted(TempDir& dir, const std::string& text, const SortBlock& block = SortBlock()) {
  dir.write("hits.@_a", text);
  sortTextFile("hits.@_a", boxDiagnostics(), block);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"hits.@_a"})
      << "a temporary file remains";
  return dir.read("hits.@_a");
}

std::string descendingLines(int count) {
  std::string text;
  char line[32];
  for (int i = count; i > 0; --i) {
    std::snprintf(line, sizeof line, "%6d,%3d,x\n", i, i % 7);
    text += line;
  }
  return text;
}

struct SortCase {
  const char* name;
  std::string text;
};

TEST(TextSort, MatchesTheStandardSortOfTheSameLines) {
  const SortCase cases[] = {
      {"empty file", ""},
      {"three lines", "c\na\nb\n"},
      {"right-aligned numbers", "  10,a\n   2,b\n 100,c\n   2,a\n"},
      {"no line end at the end", "b\nc\na"},
      {"a single line without a line end", "only"},
      {"empty lines are kept", "b\n\na\n\n\nc\n"},
      {"control and high bytes first", "b\n\tx\n\x01y\n\xe9t\xe9\n\x80\na\n"},
      {"CR LF line ends stay as they are", "b\r\na\r\nc\r\n"},
      {"NUL bytes inside lines", std::string("a\0b\na\nb\0\na\0a\n", 14)},
      {"prefix lines", "abcdefghij\nabcdefgh\nabcdefghi\nabc\nabcdefgh\n"},
      {"lines longer than 4095 characters", std::string(5000, 'b') + "\n" + std::string(9000, 'a') +
                                                "\n" + std::string(4095, 'b') + "\nb\n"},
      {"a line longer than a merge's read buffer",
       "c\n" + std::string(200000, 'b') + "\na\n" + std::string(150000, 'b') + "x\nb\n"},
      {"duplicates", "x\nx\ny\nx\n"},
      {"600 descending lines", descendingLines(600)},
  };
  const SortBlock blocks[] = {SortBlock(), SortBlock{256, SortBlock().bytes},
                              SortBlock{2, 1u << 20}, SortBlock{1000, 16}};
  for (const auto& block : blocks) {
    for (const auto& c : cases) {
      TempDir dir;
      EXPECT_EQ(sorted(dir, c.text, block), referenceSort(c.text))
          << c.name << " (block of " << block.lines << " lines, " << block.bytes << " bytes)";
    }
  }
}

TEST(TextSort, ManyRunsTakeSeveralMergePassesAndStillMatch) {
  std::mt19937 random(12345);
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    const int length = static_cast<int>(random() % 40);
    std::string line;
    for (int k = 0; k < length; ++k) line += static_cast<char>(' ' + random() % 95);
    if (random() % 50 == 0) line = "";  // some empty lines too
    text += line + "\n";
  }
  for (const SortBlock block :
       {SortBlock{256, 1u << 20}, SortBlock{3, 1u << 20}, SortBlock{1u << 20, 256}}) {
    TempDir dir;
    dir.write("big.txt", text);
    FileSorter sorter("big.txt", block);
    sorter.sort();
    // Every pass divides the runs by four: a few passes, not thousands.
    EXPECT_GT(sorter.passes(), 1) << block.lines;
    EXPECT_LE(sorter.passes(), 8) << block.lines;
    EXPECT_EQ(dir.read("big.txt"), referenceSort(text)) << block.lines;
  }
}

TEST(TextSort, TemporaryFilesGoNextToTheFileAndAreRemoved) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  dir.write("out/hall.@__", descendingLines(50));
  sortTextFile((dir.path() / "out" / "hall.@__").string(), boxDiagnostics(),
               SortBlock{4, 1u << 20});
  EXPECT_EQ(filesIn(dir.path() / "out"), std::vector<std::string>{"hall.@__"});
  EXPECT_EQ(dir.read("out/hall.@__"), referenceSort(descendingLines(50)));
}

TEST(TextSort, AFileThatCannotBeOpenedIsFatal) {
  TempDir dir;
  RecordingWindowSystem windows;
  EXPECT_THROW(sortTextFile("missing.txt", boxDiagnostics()), FatalError);
  ASSERT_EQ(windows.boxes.size(), 1u);
  EXPECT_EQ(windows.boxes[0].caption, "ERROR");
  EXPECT_EQ(windows.boxes[0].text, "Can't open missing.txt: No such file or directory");
  EXPECT_TRUE(filesIn(dir.path()).empty()) << "a temporary file remains";
  EXPECT_THROW(sortTextFile("no-such-dir/hits.txt", boxDiagnostics()), FatalError);
}

TEST(TextSort, RunsAreCountedAsLinesAreWritten) {
  TempDir dir;
  SortFile file(dir.path().string());
  EXPECT_TRUE(file.isTemporary());
  EXPECT_TRUE(std::filesystem::exists(file.path()));  // created at once
  file.open(SortFile::Mode::Write);
  for (const char* line : {"b\n", "c\n", "c\n", "a\n", "\n", "z"}) file.writeLine(line);
  EXPECT_EQ(file.runs(), 3);
  file.open(SortFile::Mode::Read);
  std::string back;
  while (const auto line = file.nextLine()) back += *line;
  EXPECT_EQ(back, "b\nc\nc\na\n\nz\n");
  const std::string name = file.path();
  file.retarget((dir.path() / "kept.txt").string());
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(file.isTemporary());
}

}  // namespace
}  // namespace veltrox
