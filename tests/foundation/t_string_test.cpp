#include "foundation/t_string.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veltrox {
namespace {

TEST(TString, CapacityGrowsByHalfOnAppendButExactlyOnAssign) {
  TString s;
  EXPECT_EQ(s.capacity(), 0u);
  s.assign("");
  EXPECT_EQ(s.capacity(), 7u);
  EXPECT_STREQ(s.c_str(), "");
  s.assign("0123456789");
  EXPECT_EQ(s.capacity(), 10u);
  s.append('x');
  EXPECT_EQ(s.capacity(), 16u);  // 11 * 3 / 2
  EXPECT_STREQ(s.c_str(), "0123456789x");
  s.assign("short");
  EXPECT_EQ(s.capacity(), 16u);  // never shrinks
  EXPECT_EQ(TString("abc").capacity(), 3u);
  EXPECT_EQ(TString("").capacity(), 7u);
}

TEST(TString, ReserveAndBuffer) {
  TString s("abcd");
  s.reserve(10, true);
  EXPECT_EQ(s.capacity(), 15u);
  EXPECT_STREQ(s.c_str(), "abcd");
  s.reserve(10, false);
  EXPECT_EQ(s.capacity(), 10u);
  EXPECT_STREQ(s.c_str(), "");
  char* b = s.buffer(40);
  EXPECT_EQ(s.capacity(), 60u);
  std::snprintf(b, 41, "%s", "filled by the caller");
  EXPECT_STREQ(s.c_str(), "filled by the caller");
  EXPECT_EQ(s.buffer(NoIndex), b);
}

TEST(TString, AppendAndInsertOfItsOwnText) {
  TString s("ab");
  s.append(s.c_str());
  EXPECT_STREQ(s.c_str(), "abab");
  s.insert(s.c_str() + 2, 1);
  EXPECT_STREQ(s.c_str(), "aabbab");
  s.insert("X", 100);  // beyond the end: at the end
  EXPECT_STREQ(s.c_str(), "aabbabX");
  s.insert("", 0);
  s.append("");
  s.append('\0');
  EXPECT_STREQ(s.c_str(), "aabbabX");
}

struct DropCase {
  const char* text;
  bool left;
  unsigned n;
  const char* expected;
};

TEST(TString, DropLeftAndRight) {
  const DropCase cases[] = {
      {"abc   ", false, NoIndex, "abc"},
      {"   ", false, NoIndex, ""},
      {"", false, NoIndex, ""},
      {"\tabc\t ", false, NoIndex, "\tabc\t"},
      {"abc", true, 2, "c"},
      {"abc", true, 5, ""},
      {"  a b ", true, NoIndex, "a b "},
      {"abc", false, 1, "ab"},
      {"abc", false, 3, ""},
      {"abc", true, 0, "abc"},
  };
  for (const auto& c : cases) {
    TString s(c.text);
    if (c.left) {
      s.dropLeft(c.n);
    } else {
      s.dropRight(c.n);
    }
    EXPECT_STREQ(s.c_str(), c.expected) << '"' << c.text << "\" left=" << c.left << " n=" << c.n;
  }
  TString none;
  none.dropLeft(NoIndex);
  none.dropRight(3);
  EXPECT_TRUE(none.empty());
}

TEST(TString, FindRemoveLowerCompare) {
  const TString abc("abcabc");
  EXPECT_EQ(abc.find('x'), NoIndex);
  EXPECT_EQ(abc.find('b'), 1u);
  EXPECT_EQ(abc.find('b', 2), 4u);
  EXPECT_EQ(abc.find('a', 99), NoIndex);
  EXPECT_EQ(abc.findLast('a'), 3u);
  EXPECT_EQ(abc.findLast('z'), NoIndex);

  TString s("\"My Room\".RAY");
  s.removeChars("\"");
  EXPECT_STREQ(s.c_str(), "My Room.RAY");
  s.toLower();
  EXPECT_STREQ(s.c_str(), "my room.ray");

  EXPECT_EQ(TString("abc").compare(TString("abd")), -1);
  EXPECT_EQ(TString("b").compare(TString("abc")), 1);
  EXPECT_EQ(TString("abc").compare(TString("abc")), 0);
  // Bytes compare unsigned: a byte of 0xe9 comes after every ASCII letter.
  EXPECT_EQ(TString("\xe9").compare(TString("z")), 1);
  EXPECT_EQ(TString("a").compare(TObject()), 1);
}

struct PathCase {
  const char* path;
  const char* fileName;
  const char* extension;
  const char* withBak;
};

TEST(TString, PathOperations) {
  const PathCase cases[] = {
      {"c:\\rooms\\hall.ray", "hall.ray", "ray", "c:\\rooms\\hall.bak"},
      {"c:hall.ray", "hall.ray", "ray", "c:hall.bak"},
      {"hall.ray", "hall.ray", "ray", "hall.bak"},
      {"..\\hall", "hall", "", "..\\hall.bak"},
      {"../hall", "hall", "", "../hall.bak"},
      {"hall", "hall", "", "hall.bak"},
      {"room.res", "room.res", "res", "room.bak"},
      {"/home/u/My Rooms/Hall.RAY", "Hall.RAY", "RAY", "/home/u/My Rooms/Hall.bak"},
      // A dot in a directory name does not start an extension.
      {"/data/rooms.v2/hall", "hall", "", "/data/rooms.v2/hall.bak"},
      {"", "", "", ".bak"},
  };
  for (const auto& c : cases) {
    TString s(c.path);
    EXPECT_STREQ(s.fileName(), c.fileName) << c.path;
    EXPECT_STREQ(s.extension(), c.extension) << c.path;
    s.setExtension("bak");
    EXPECT_STREQ(s.c_str(), c.withBak) << c.path;
    TString dotted(c.path);
    dotted.setExtension(".bak");
    EXPECT_STREQ(dotted.c_str(), c.withBak) << c.path;
  }
  TString bare("hall.ray");
  bare.setExtension("");
  EXPECT_STREQ(bare.c_str(), "hall");
}

TEST(TString, ObjectOperations) {
  const TString s("x");
  const TObject o;
  const TFileName f("a.ray");
  EXPECT_STREQ(s.nameOf(), "TString");
  EXPECT_STREQ(f.nameOf(), "TString");
  EXPECT_STREQ(o.nameOf(), "TObject");
  EXPECT_TRUE(s.isA(f));
  EXPECT_TRUE(s.isA(o));
  EXPECT_FALSE(o.isA(s));
  EXPECT_TRUE(o.isA(o));

  std::istringstream in("first line\r\n\nthird");
  TString line;
  EXPECT_TRUE(line.read(in));
  EXPECT_STREQ(line.c_str(), "first line");
  EXPECT_FALSE(line.read(in));
  EXPECT_TRUE(line.read(in));
  EXPECT_STREQ(line.c_str(), "third");
  std::ostringstream out;
  EXPECT_TRUE(line.write(out));
  EXPECT_EQ(out.str(), "third");
}

TEST(TString, SaveAndLoadThroughFiles) {
  const std::string name = ::testing::TempDir() + "/t_string_test.txt";
  EXPECT_TRUE(TString("saved text").save(name));
  TString back;
  EXPECT_TRUE(back.load(name));
  EXPECT_STREQ(back.c_str(), "saved text");
  EXPECT_FALSE(back.load(name + ".missing"));
  EXPECT_FALSE(TObject().save(name));
  EXPECT_FALSE(TString("x").save("/nonexistent-dir/x.txt"));
  std::remove(name.c_str());
}

}  // namespace
}  // namespace veltrox
