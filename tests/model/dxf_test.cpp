#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "model/dxf_command.h"
#include "model_fixture.h"
#include "run/messages.h"
#include "support/temp_dir.h"

namespace veltrox {
namespace {

using Groups = std::vector<std::pair<int, std::string>>;

// A DXF text as (group code, value) pairs; fails the test on a code line
// that is not an integer or a code without a value.
Groups groupsOf(const std::string& text) {
  std::istringstream in(text);
  Groups groups;
  std::string code, value;
  while (std::getline(in, code)) {
    std::size_t used = 0;
    int number = 0;
    EXPECT_NO_THROW(number = std::stoi(code, &used)) << code;
    EXPECT_EQ(used, code.size()) << code;
    EXPECT_TRUE(static_cast<bool>(std::getline(in, value))) << "code " << code << " without value";
    groups.emplace_back(number, value);
  }
  return groups;
}

std::string exported(const std::string& members) {
  EntityList model;
  const auto result = testing::readText("EntityList " + members + " End", model);
  EXPECT_TRUE(result.warnings.empty());
  std::ostringstream out;
  model.exportDxf(out);
  return out.str();
}

TEST(Dxf, TriangularFaceHasThreeCorners) {
  const Groups groups = groupsOf(exported("Face 0 1 3  0 0 0  1.5 0 0  0 1.25e-7 0.1234567"));
  const Groups expected{{0, "3DFACE"}, {8, "0"},    {10, "0"},       {20, "0"},
                        {30, "0"},     {11, "1.5"}, {21, "0"},       {31, "0"},
                        {12, "0"},     {22, "0"},   {32, "0.123457"}};
  EXPECT_EQ(groups, expected);  // 1.25e-7 is snapped away; six digits
}

TEST(Dxf, FiveCornersAndDoorsAsFaces) {
  const Groups groups = groupsOf(exported("Door 0 1 5  0 0 0  2 0 0  3 1 0  1 2 0  -1 1 0"));
  ASSERT_EQ(groups.size(), 2u + 15u);
  EXPECT_EQ(groups[0].second, "3DFACE");
  EXPECT_EQ(groups.back(), (std::pair<int, std::string>{34, "0"}));
  EXPECT_EQ(groups[14], (std::pair<int, std::string>{14, "-1"}));
}

TEST(Dxf, HoleIsAClosedPolylineOnLayerOne) {
  const Groups groups = groupsOf(exported("Hole 0 1 4  0 0 0  1 0 0  1 1 0  0 1 0"));
  const Groups head{{0, "POLYLINE"}, {8, "1"},    {66, "1"}, {10, "0.0"},
                    {20, "0.0"},     {30, "0.0"}, {70, "8"}};
  ASSERT_GT(groups.size(), head.size());
  EXPECT_EQ(Groups(groups.begin(), groups.begin() + head.size()), head);
  std::vector<Groups> vertices;
  for (std::size_t i = head.size(); i < groups.size(); ++i) {
    if (groups[i] == std::pair<int, std::string>{0, "VERTEX"})
      vertices.emplace_back(groups.begin() + i, groups.begin() + i + 6);
  }
  ASSERT_EQ(vertices.size(), 5u);
  EXPECT_EQ(vertices[4], vertices[0]);
  EXPECT_EQ(vertices[2],
            (Groups{{0, "VERTEX"}, {8, "1"}, {10, "1"}, {20, "1"}, {30, "0"}, {70, "32"}}));
  EXPECT_EQ(groups.back(), (std::pair<int, std::string>{0, "SEQEND"}));
  EXPECT_EQ(groups.size(), head.size() + 5 * 6 + 1);
}

TEST(Dxf, ListsWriteTheirMembersInOrderAndPointsNothing) {
  const std::string wall = exported(
      "Wall Face 0 1 4 0 0 0 4 0 0 4 0 3 0 0 3 Hole 0 1 3 1 0 1 2 0 1 2 0 2 End "
      "Source 0 0 0 1 0 0 0 a Receiver 1 1 1 2 2 2");
  const std::size_t face = wall.find("3DFACE");
  const std::size_t hole = wall.find("POLYLINE");
  ASSERT_NE(face, std::string::npos);
  ASSERT_NE(hole, std::string::npos);
  EXPECT_LT(face, hole);
  EXPECT_EQ(wall.substr(wall.size() - 7), "SEQEND\n");
  EXPECT_EQ(
      exported("Source 0 0 0 1 0 0 0 a Receiver 1 1 1 2 2 2 EntityList Receiver 0 0 0 1 1 1 End"),
      "");
}

TEST(DxfCommand, WritesACompleteDrawingNextToTheModel) {
  testing::TempDir dir;
  testing::RecordingWindowSystem windows;
  dir.write("hall.ray", "EntityList\r\nFace 0 1 3 0 0 0 1 0 0 0 1 0\r\nEnd\r\n");
  char model[] = "hall.ray";
  char* args[] = {model};
  EXPECT_EQ(dxfCommand(1, args, boxDiagnostics()), 0);
  EXPECT_TRUE(windows.boxes.empty());
  const Groups groups = groupsOf(dir.read("hall.dxf"));
  ASSERT_GE(groups.size(), 6u);
  EXPECT_EQ(Groups(groups.begin(), groups.begin() + 4),
            (Groups{{0, "SECTION"}, {2, "ENTITIES"}, {0, "3DFACE"}, {8, "0"}}));
  EXPECT_EQ(Groups(groups.end() - 2, groups.end()), (Groups{{0, "ENDSEC"}, {0, "EOF"}}));

  char out[] = "drawings.dxf";
  char* both[] = {model, out};
  EXPECT_EQ(dxfCommand(2, both, boxDiagnostics()), 0);
  EXPECT_EQ(dir.read("drawings.dxf"), dir.read("hall.dxf"));

  // The model named as the trace names it, without its extension.
  char bare[] = "hall";
  char named[] = "bare.dxf";
  char* withoutExtension[] = {bare, named};
  EXPECT_EQ(dxfCommand(2, withoutExtension, boxDiagnostics()), 0);
  EXPECT_EQ(dir.read("bare.dxf"), dir.read("hall.dxf"));
}

TEST(DxfCommand, FailuresAreReported) {
  testing::TempDir dir;
  testing::RecordingWindowSystem windows;
  char missing[] = "nowhere.ray";
  char* args[] = {missing};
  EXPECT_EQ(dxfCommand(1, args, boxDiagnostics()), 1);
  EXPECT_EQ(dxfCommand(0, args, boxDiagnostics()), 2);  // a usage error
  dir.write("bad.ray", "Wall End");
  char bad[] = "bad.ray";
  args[0] = bad;
  EXPECT_EQ(dxfCommand(1, args, boxDiagnostics()), 1);
  EXPECT_FALSE(dir.exists("bad.dxf"));
  dir.write("model", "EntityList End");
  char plain[] = "model";
  char* same[] = {plain, plain};
  EXPECT_EQ(dxfCommand(2, same, boxDiagnostics()), 1);
  EXPECT_EQ(dir.read("model"), "EntityList End");
  // The same file under another spelling is refused too.
  char spelled[] = "./model";
  char* again[] = {plain, spelled};
  EXPECT_EQ(dxfCommand(2, again, boxDiagnostics()), 1);
  EXPECT_EQ(dir.read("model"), "EntityList End");
  ASSERT_EQ(windows.boxes.size(), 5u);
  EXPECT_EQ(windows.boxes[4].text, "The drawing ./model would replace the model");
  EXPECT_EQ(windows.boxes[0].text, "Can't open model file nowhere.ray");
  EXPECT_EQ(windows.boxes[1].text, "usage: veltrox dxf MODEL [OUT]");
  EXPECT_EQ(windows.boxes[2].text, "'Wall' instead of 'EntityList' in line 1");
  EXPECT_EQ(windows.boxes[3].text, "The drawing model would replace the model");
  args[0] = plain;
  EXPECT_EQ(dxfCommand(1, args, boxDiagnostics()), 0);  // no extension: one is added
  EXPECT_EQ(dir.read("model.dxf"), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
}

}  // namespace
}  // namespace veltrox
