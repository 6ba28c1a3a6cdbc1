#include "model/model_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/door.h"
#include "model/model_stream.h"
#include "model/receiver.h"
#include "model/source.h"
#include "model/wall.h"
#include "model_fixture.h"

namespace veltrox {
namespace {

using testing::readText;

struct ReadCase {
  std::string name;
  std::string text;
  std::string tree;
  std::vector<std::string> warnings;
};

const char* const Triangle = "Face 0 1 3 0 0 0 1 0 0 0 1 0\n";

std::vector<ReadCase> readCases() {
  const std::string tri = Triangle;
  return {
      {"OnlyTopKeywordAndEnd", "EntityList\nEnd\n", "EntityList[]", {}},
      {"EmptyFile", "", "EntityList[]", {"'' instead of 'EntityList' in line 1"}},
      {"WrongTopKeyword",
       "Wall\nFace 0 1 3 0 0 0 1 0 0 0 1 0\nEnd\nEnd\n",
       "EntityList[]",
       {"'Wall' instead of 'EntityList' in line 1"}},
      {"KeywordsInAnyCase",
       "entitylist\nFACE 0 1 3 0 0 0 1 0 0 0 1 0\nwAlL\nface 0 0 3 0 0 0 1 0 0 0 1 0\nend\nEND\n",
       "EntityList[Face(3) Wall[Face(3)]]",
       {}},
      {"UnknownEntityEndsTheList",
       "EntityList\nFace\n0\n1\n3\n0\n0\n0\n1\n0\n0\n0\n1\n0\nBox\nEnd\n",
       "EntityList[Face(3)]",
       {"Unknown entity in line 3: 'Box'"}},
      // The nested list stops at the unknown word; the top list then reads
      // the unknown entity's fields as keywords.
      {"UnknownEntityInANestedList",
       "EntityList\nEntityList\nFace 0 0 3 0 0 0 1 0 0 0 1 0\nBox 7\nEnd\nEnd\n",
       "EntityList[EntityList[Face(3)]]",
       {"Unknown entity in line 4: 'Box'", "Unknown entity in line 5: '7'"}},
      {"CountTwoIsDroppedAndReadingGoesOn",
       "EntityList\nFace 0 1 2 0 0 0 1 0 0\n" + tri + "End\n",
       "EntityList[Face(3)]",
       {"Ignoring Face with 2 vertices only in line 2"}},
      {"CountZero",
       "EntityList\nHole 0 1 0\nEnd\n",
       "EntityList[]",
       {"Ignoring Hole with 0 vertices only in line 2"}},
      {"CrLfLineEnds",
       "EntityList\r\nFace 0 1 3\r\n 0 0 0\r\n 1 0 0\r\n 0 1 0\r\nEnd\r\n",
       "EntityList[Face(3)]",
       {}},
      {"SeveralEntitiesOnOneLine",
       "EntityList Receiver 1 1 1 2 2 2 Receiver 3 3 3 4 4 4 End",
       "EntityList[Receiver Receiver]",
       {}},
      {"MissingEndIsNotReported",
       "EntityList\n" + tri + "Wall\n" + tri,
       "EntityList[Face(3) Wall[Face(3)]]",
       {}},
      {"TruncatedInsideAFace",
       "EntityList\n" + tri + "Face 0 1 4 0 0 0 1 0",
       "EntityList[Face(3)]",
       {"Incomplete Face at the end of the model in line 3"}},
      {"TruncatedInsideASource",
       "EntityList\nSource 0 0 0 1 0 0 0",
       "EntityList[]",
       {"Incomplete Source at the end of the model in line 2"}},
      {"LettersWhereNumbersBelong",
       "EntityList\n" + tri + "Face 0 one 3 0 0 0 1 0 0 0 1 0\n" + tri + "End\n",
       "EntityList[Face(3)]",
       {"Bad number in line 3: 'one'"}},
      {"NumberWithTrailingLetters",
       "EntityList\nReceiver 1 1 1.5m 2 2 2\nEnd\n",
       "EntityList[]",
       {"Bad number in line 2: '1.5m'"}},
      {"NegativeCount",
       "EntityList\nFace 0 1 -3 0 0 0 1 0 0 0 1 0\nEnd\n",
       "EntityList[]",
       {"Bad number in line 2: '-3'"}},
      {"CountBeyondSixteenBits",
       "EntityList\nFace 0 1 65536 0 0 0\nEnd\n",
       "EntityList[]",
       {"Bad number in line 2: '65536'"}},
      {"HugeCoordinate",
       "EntityList\nFace 0 1 3 0 0 0 1e999 0 0 0 1 0\n" + tri + "End\n",
       "EntityList[]",
       {"Bad number in line 2: '1e999'"}},
      {"NanCoordinate",
       "EntityList\nFace 0 1 3 0 0 0 nan 0 0 0 1 0\nEnd\n",
       "EntityList[]",
       {"Bad number in line 2: 'nan'"}},
      {"CoordinateBeyondTheModelRange",
       "EntityList\nFace 0 1 3 0 0 0 1e12 0 0 0 1 0\n" + tri + "End\n",
       "EntityList[Face(3)]",
       {"Ignoring Face with a coordinate beyond 1e+09 in line 2"}},
      {"SourceBeyondTheModelRange",
       "EntityList\nSource 0 0 -2e9 1 0 0 0 horn\nReceiver 0 0 0 1 1 1e10\n" + tri + "End\n",
       "EntityList[Face(3)]",
       {"Ignoring Source with a coordinate beyond 1e+09 in line 2",
        "Ignoring Receiver with a coordinate beyond 1e+09 in line 3"}},
      {"ByteOrderMark",
       "\xEF\xBB\xBF"
       "EntityList\n" +
           tri + "End\n",
       "EntityList[Face(3)]",
       {}},
      {"TinyExponentIsZero",
       "EntityList\nFace 0 1 3 0 0 1e-999 1 0 0 0 1 +0\nEnd\n",
       "EntityList[Face(3)]",
       {}},
      {"WallWithoutFace",
       "EntityList\nWall\nHole 0 1 3 0 0 0 1 0 0 0 1 0\nEnd\nEnd\n",
       "EntityList[Wall[Hole(3)]]",
       {"Wall without any face in line 4"}},
      {"EmptyWallIsDropped",
       "EntityList\nWall\nEnd\n" + tri + "End\n",
       "EntityList[Face(3)]",
       {"Wall without any face in line 3"}},
      {"LongKeyword",
       "EntityList\n" + std::string(80, 'F') + "\n" + tri + "End\n",
       "EntityList[]",
       {"Word longer than 79 characters in line 2"}},
      {"HugeWordIsNotHeldWhole",
       "EntityList\n" + tri + "Receiver 1 2 " + std::string(100000, '7') + " 1 1 1\nEnd\n",
       "EntityList[Face(3)]",
       {"Bad number in line 3: '" + std::string(511 - 23, '7')}},
      {"LongSourceNameIsRefused",
       "EntityList\nSource 0 0 0 1 0 0 0 " + std::string(80, 'n') + "\n" + tri + "End\n",
       "EntityList[Face(3)]",
       {"Word longer than 79 characters in line 2"}},
      {"WordsAfterTheFinalEndAreNeverRead", "EntityList\nEnd\nBox\n", "EntityList[]", {}},
  };
}

class ReadModel : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadModel, GivesTheTreeAndTheWarnings) {
  const ReadCase& c = GetParam();
  const auto result = readText(c.text);
  EXPECT_EQ(result.tree, c.tree);
  EXPECT_EQ(result.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadModel, ::testing::ValuesIn(readCases()),
                         [](const auto& info) { return info.param.name; });

std::string polygonText(const char* keyword, unsigned n) {
  std::ostringstream text;
  text << keyword << " 0 1 " << n;
  for (unsigned i = 0; i < n; ++i) text << "  " << i << " " << i * i << " 0";
  return text.str() + "\n";
}

TEST(ReadModel, VertexLimits) {
  const auto ok = readText("EntityList\n" + polygonText("Face", 24) + "End\n");
  EXPECT_EQ(ok.tree, "EntityList[Face(24)]");
  const auto tooMany =
      readText("EntityList\n" + polygonText("Face", 25) + std::string(Triangle) + "End\n");
  EXPECT_EQ(tooMany.tree, "EntityList[Face(3)]");
  ASSERT_FALSE(tooMany.warnings.empty());
  EXPECT_EQ(tooMany.warnings[0], "Ignoring Face with 25 edges (max.24) in line 2");
  // Without its vertices the count cannot be read past: the face is
  // refused, then found incomplete, and nothing is allocated for it.
  const auto huge = readText("EntityList\nDoor 0 1 65535 0 0 0 1 0 0\n");
  EXPECT_EQ(huge.tree, "EntityList[]");
  EXPECT_EQ(huge.warnings,
            (std::vector<std::string>{"Incomplete Door at the end of the model in line 2"}));
}

TEST(ReadModel, LineNumbersCountKeywordsAndStartAgainForEachModel) {
  const std::string text =
      "EntityList\n"                    // 1
      "Wall\n"                          // 2
      "Face 0 1 3 0 0 0 1 0 0 0 1 0\n"  // 3
      "Door 0 1 2 0 0 0 1 0 0\n"        // 4
      "End\n"                           // 5
      "Hole 0 1 3 0 0 0 0 0 0 1 1 1\n"  // 6
      "End\n";
  for (int pass = 0; pass < 2; ++pass) {
    const auto result = readText(text);
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{"Ignoring Door with 2 vertices only in line 4",
                                        "Reducing Hole with 3 vertices to 2 in line 6",
                                        "Ignoring Hole with 2 vertices only in line 6"}));
  }
}

TEST(ReadModel, FieldsOfEveryEntity) {
  EntityList model;
  const auto result = readText(
      "EntityList\n"
      " Face 3 17 3  0 0 0  1 0 0  0 1 0\n"
      " Source 1 2 3  4 5 6  15.5 horn.spk\n"
      " Receiver 2 3 1.5  2 3 1.5\n"
      " Receiver 0 0 0  0 0 1\n"
      "End\n",
      model);
  EXPECT_TRUE(result.topKeyword);
  EXPECT_TRUE(result.warnings.empty());
  ASSERT_EQ(model.count(), 4);
  const auto& face = static_cast<const Face&>(*model.head());
  EXPECT_EQ(face.obstructing, 1);
  EXPECT_EQ(face.passOnce, 1);
  EXPECT_EQ(face.material, 17);
  EXPECT_EQ(face.line, 2);
  const auto& source = static_cast<const Source&>(*face.next());
  EXPECT_EQ(source.position, Vector3(1, 2, 3));
  EXPECT_EQ(source.aim, Vector3(4, 5, 6));
  EXPECT_EQ(source.roll, 15.5);
  EXPECT_EQ(source.name, "horn.spk");
  const auto& aimedAtItself = static_cast<const Receiver&>(*source.next());
  EXPECT_EQ(aimedAtItself.aim, Vector3(3, 4, 1.5));
  const auto& receiver = static_cast<const Receiver&>(*aimedAtItself.next());
  EXPECT_EQ(receiver.aim, Vector3(0, 0, 1));
  EXPECT_EQ(receiver.axis().direction, AxisZ);
}

TEST(ReadModel, WallLinksItsFaceAndDoors) {
  EntityList model;
  readText(
      "EntityList\nWall\n"
      "Face 0 1 4 0 0 0 4 0 0 4 0 3 0 0 3\n"
      "Door 0 2 4 1 0 0 2 0 0 2 0 2 1 0 2\n"
      "Hole 0 0 4 3 0 1 3.5 0 1 3.5 0 2 3 0 2\n"
      "Face 0 1 4 0 0 0 5 0 0 5 0 3 0 0 3\n"
      "End\nEnd\n",
      model);
  ASSERT_EQ(model.count(), 1);
  auto& wall = static_cast<Wall&>(*model.head());
  ASSERT_EQ(wall.kind(), KindWall);
  ASSERT_EQ(wall.count(), 4);
  const Entity* first = wall.head();
  const auto& door = static_cast<const Door&>(*first->next());
  const Entity* second = door.next()->next();
  EXPECT_EQ(wall.face(), second);  // the last face wins
  EXPECT_EQ(door.wall, &wall);
  Vector3 min, max;
  wall.getBounds(min, max);
  EXPECT_EQ(min, Vector3(0, 0, 0));
  EXPECT_EQ(max, Vector3(5, 0, 3));
  // Taking the door out of the wall leaves it in no wall.
  auto taken = wall.take(const_cast<Door*>(&door));
  EXPECT_EQ(static_cast<Door&>(*taken).wall, nullptr);
  EXPECT_TRUE(wall.remove(wall.face(), true));
  EXPECT_EQ(wall.face(), nullptr);
}

TEST(ReadModel, NestingIsLimited) {
  std::string deep = "EntityList\n";
  for (unsigned i = 0; i < MaxListDepth; ++i) deep += "EntityList\n";
  deep += std::string(Triangle);
  const auto kept = readText(deep);
  EXPECT_TRUE(kept.warnings.empty());
  std::string tree;
  for (unsigned i = 0; i <= MaxListDepth; ++i) tree += "EntityList[";
  tree += "Face(3)" + std::string(MaxListDepth + 1, ']');
  EXPECT_EQ(kept.tree, tree);

  const auto refused = readText("EntityList\n" + deep + "End\n");
  EXPECT_EQ(refused.tree, "EntityList[]");
  EXPECT_EQ(refused.warnings,
            (std::vector<std::string>{"Lists nested deeper than 1000 levels in line 1002"}));
}

TEST(ReadModel, AListHoldsAtMost65535Members) {
  std::string text = "EntityList\n";
  for (unsigned i = 0; i <= MaxListMembers; ++i) text += "Receiver 0 0 0 1 1 1\n";
  EntityList model;
  const auto result = readText(text + "End\n", model);
  EXPECT_EQ(model.count(), MaxListMembers);
  // The 16-bit line counter has wrapped round by then.
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"More than 65535 entities in one list in line 1"}));
  model.add(std::make_unique<Receiver>(Origin, AxisX));
  EXPECT_EQ(model.count(), MaxListMembers);
}

TEST(ReadModel, SourceNameOfSeventyNineCharactersIsKept) {
  EntityList model;
  const std::string name(79, 'n');
  const auto result = readText("EntityList Source 0 0 0 1 0 0 0 " + name + " End", model);
  EXPECT_TRUE(result.warnings.empty());
  ASSERT_EQ(model.count(), 1);
  EXPECT_EQ(static_cast<const Source&>(*model.head()).name, name);
}

}  // namespace
}  // namespace veltrox
