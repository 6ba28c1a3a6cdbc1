/*
 * Feeds small model texts through the loader and checks the entity list that comes out: what stays
 * in it, in which order, which faces count as obstructing and what is reported. The rooms helpers
 * write the text, TracedRoom reads it and builds the surfaces, and members() with faceOf() turn
 * the linked list into wallIndex values to compare. Because wallIndex is given in reading order
 * and survives the sorting, a list of indices shows how the loader rearranged the faces. Each test
 * builds its own room, so none depends on another having run.
 */
#include "model/room_model.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/face.h"
#include "model/wall.h"
#include "room_text.h"
#include "traced_room.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;
using testing::TracedRoom;

std::vector<Entity*> members(const RoomModel& model) {
  std::vector<Entity*> out;
  for (Entity* e = model.head(); e; e = e->next()) out.push_back(e);
  return out;
}

// Null for a null entity and also for one without a main face, so callers can use the result to
// tell traced entities from untraced ones.
Face* faceOf(Entity* e) {
  return e ? mainFace(*e) : nullptr;
}

// A square in the plane of constant x with a corner on the x axis; its area, size * size, is what
// the sorting test relies on.
const std::vector<Vector3> square(double x, double size) {
  return {{x, 0, 0}, {x, size, 0}, {x, size, size}, {x, 0, size}};
}

TEST(RoomModel, SourcesAndReceiversLeaveTheListAndFacesAreNumbered) {
  TracedRoom room(rooms::model(rooms::boxFaces({4, 3, 2}) + rooms::source({1, 1, 1}, {2, 1, 1}) +
                               rooms::receiver({2, 1, 1}) + rooms::receiver({1, 2, 1.5}) +
                               rooms::source({2, 2, 1}, {2, 2, 0})));
  // Ten entities are written, but the two sources and two receivers are kept apart, which leaves
  // the six box faces.
  EXPECT_EQ(room.model.count(), 6);
  EXPECT_EQ(room.model.wallCount, 6);
  EXPECT_EQ(room.model.obstructingCount, 0);
  EXPECT_EQ(room.model.sourceCount(), 2u);
  EXPECT_EQ(room.microphones().count(), 2u);
  std::vector<int> indices;
  for (Entity* e : members(room.model)) indices.push_back(faceOf(e)->wallIndex);
  // The box faces by decreasing area: x walls 6, y walls 8, z walls 12.
  EXPECT_EQ(indices, (std::vector<int>{5, 6, 3, 4, 1, 2}));
  // Direct-sound times from the nearest source.
  EXPECT_NEAR(room.microphone(1).histogram.directTime(), 1.0 / room.settings().SoundSpeed, 1e-15);
  EXPECT_NEAR(room.microphone(2).histogram.directTime(),
              distance({1, 2, 1.5}, {2, 2, 1}) / room.settings().SoundSpeed, 1e-15);
  ASSERT_NE(room.model.source(1), nullptr);
  EXPECT_EQ(room.model.source(1)->position, Vector3(2, 2, 1));
  // Sources are indexed from 0, and an index past the last one gives null instead of failing.
  EXPECT_EQ(room.model.source(4), nullptr);
  EXPECT_EQ(room.model.source(100), nullptr);
}

TEST(RoomModel, WithoutSourcesEveryReceiverWaitsForEver) {
  TracedRoom room(rooms::model(rooms::boxFaces({4, 3, 2}) + rooms::receiver({1, 1, 1})));
  EXPECT_EQ(room.model.sourceCount(), 0u);
  EXPECT_EQ(room.model.source(0), nullptr);
  // With no source to measure from, the distance stays at 1e9, so the direct time is huge but
  // finite: about 2.9 million seconds at a speed of 340.
  EXPECT_DOUBLE_EQ(room.microphone(1).histogram.directTime(), 1e9 / room.settings().SoundSpeed);
}

// The receivers belong to the model read last: a model refused at its first
// word keeps no receivers of the model read before it.
TEST(RoomModel, AModelWithAWrongTopKeywordHasNoReceivers) {
  // Declared before the model so that it is destroyed after it.
  ScopedLibrary lib;
  RoomModel model;
  std::istringstream first(rooms::model(rooms::boxFaces({4, 3, 2}) +
                                        rooms::source({1, 1, 1}, {2, 1, 1}) +
                                        rooms::receiver({2, 1, 1})));
  ASSERT_TRUE(model.load(first, boxDiagnostics()));
  // Without a receiver left by the first load, the empty list at the end would prove nothing.
  ASSERT_EQ(model.receivers().size(), 1u);
  // The text lacks the EntityList line that rooms::model() puts in front, so its first word is
  // Wall.
  std::istringstream next("Wall\n" + rooms::face(square(0, 1)) + "End\n");
  EXPECT_FALSE(model.load(next, boxDiagnostics()));
  EXPECT_TRUE(model.receivers().empty());
}

TEST(RoomModel, ObstructingFirstThenByAreaWithTiesInTheirOrder) {
  // Two screens of equal area flagged in the file come out in reverse file
  // order; ordinary faces of equal area keep theirs.
  const std::string body = rooms::face(square(0, 1)) + rooms::face(square(1, 2)) +
                           rooms::face(square(2, 1)) + rooms::face(square(3, 1), 0, 1) +
                           rooms::face(square(4, 1), 0, 1) + rooms::face(square(5, 3)) +
                           rooms::source({0.5, 0.5, 0.5}, {1, 1, 1}) +
                           rooms::receiver({0.6, 0.5, 0.5});
  // Source and receiver both lie between x = 0 and x = 1, so no face separates them and only the
  // two flagged faces obstruct.
  TracedRoom room(rooms::model(body));
  std::vector<int> order;
  for (Entity* e : members(room.model)) order.push_back(faceOf(e)->wallIndex);
  // Screens 5 and 4 lead although their area is only 1; then follow face 6 with area 9, face 2
  // with area 4, and faces 1 and 3 with area 1 each.
  EXPECT_EQ(order, (std::vector<int>{5, 4, 6, 2, 1, 3}));
  EXPECT_EQ(room.model.obstructingCount, 2);
  EXPECT_EQ(room.surfaces->obstructingSlots, 2u);
}

TEST(RoomModel, AScreenBetweenSourceAndAnOutsideReceiverBecomesObstructing) {
  const std::string body =
      rooms::boxFaces({4, 3, 2}) +
      rooms::face({{2, 0.5, 0.2}, {2, 2.5, 0.2}, {2, 2.5, 1.5}, {2, 0.5, 1.5}}) +
      rooms::source({1, 1, 1}, {2, 1, 1}) + rooms::receiver({3, 1, 1}) + rooms::receiver({3, 1, 5});
  TracedRoom room(rooms::model(body));
  // The receiver above the box makes the model look for screens: the screen
  // has the source on one side and a receiver on the other, and so has the
  // ceiling that the outside receiver sits above.
  const auto list = members(room.model);
  EXPECT_EQ(room.model.obstructingCount, 2);
  // Among the obstructing faces the larger comes first: the ceiling has area 4 * 3 = 12, the
  // screen 2 * 1.3 = 2.6.
  EXPECT_EQ(faceOf(list[0])->wallIndex, 6);
  EXPECT_EQ(faceOf(list[1])->wallIndex, 7);
  EXPECT_TRUE(faceOf(list[0])->obstructing);
  EXPECT_TRUE(faceOf(list[1])->obstructing);
  EXPECT_FALSE(faceOf(list[2])->obstructing);

  // Inside a closed convex room nothing separates, whatever Diffraction is.
  TracedRoom closed(rooms::model(rooms::boxFaces({4, 3, 2}) + rooms::source({1, 1, 1}, {2, 1, 1}) +
                                 rooms::receiver({3, 1, 1})),
                    "", [](TraceSettings& s) { s.Diffraction = 2; });
  EXPECT_EQ(closed.model.obstructingCount, 0);
}

// Three flat faces cannot close off a room, so the search runs without a receiver outside a box to
// set it off.
TEST(RoomModel, FewerThanFourEntitiesAlwaysLookForScreens) {
  const std::string body = rooms::face({{2, -1, -1}, {2, 1, -1}, {2, 1, 1}, {2, -1, 1}}) +
                           rooms::face({{-5, -1, -1}, {-5, 1, -1}, {-5, 1, 1}, {-5, -1, 1}}) +
                           rooms::face({{-5, -1, 4}, {-5, 1, 4}, {-4, 1, 4}}) +
                           rooms::source({0, 0, 0}, {1, 0, 0}) + rooms::receiver({1, 0.2, 0.2}) +
                           rooms::receiver({3, 0.2, 0.2});
  TracedRoom room(rooms::model(body));
  // Only the face at x = 2 has the source at x = 0 on one side and a receiver at x = 3 on the
  // other; the faces at x = -5 and z = 4 have source and receivers all on one side.
  EXPECT_EQ(room.model.obstructingCount, 1);
  EXPECT_EQ(faceOf(room.model.head())->wallIndex, 1);
}

TEST(RoomModel, AWallOfOneFaceIsAFaceAndAWallWithoutFaceIsNotTraced) {
  const std::string body =
      std::string(" Wall\n") + rooms::face(square(0, 2)) + " End\n" + " Wall\n" +
      rooms::face(square(1, 2)) +
      rooms::face({{1, 0.5, 0.5}, {1, 1, 0.5}, {1, 1, 1}, {1, 0.5, 1}}, 0, 0, "Door") + " End\n" +
      " Wall\n" + rooms::face(square(2, 1), 0, 0, "Hole") + " End\n" +
      rooms::face(square(3, 1), 0, 0, "Door");
  TracedRoom room(rooms::model(body));
  const auto list = members(room.model);
  // The four entries are the wall of one face, the wall with a door, the wall holding only a hole,
  // and the door standing alone.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(room.model.wallCount, 2);
  int faces = 0, walls = 0, untraced = 0;
  for (Entity* e : list) {
    // The wall around a single face has been replaced by that face, so it shows up with the kind
    // of a face, 11, and not of a wall, 12.
    if (e->kind() == 11) {
      ++faces;
      EXPECT_EQ(faceOf(e)->wallIndex, 1);
    } else if (e->kind() == 12 && faceOf(e)) {
      ++walls;
      EXPECT_EQ(faceOf(e)->wallIndex, 2);
    } else {
      ++untraced;
    }
  }
  EXPECT_EQ(faces, 1);
  EXPECT_EQ(walls, 1);
  EXPECT_EQ(untraced, 2);
  // Only the two entities with a main face get a slot; the hole and the lone door stay in the list
  // without one.
  EXPECT_EQ(room.surfaces->slots.size(), 2u);
}

TEST(RoomModel, AMaterialOutsideTheTableIsReportedWithItsLine) {
  TracedRoom room(rooms::model(rooms::face(square(0, 1)) + rooms::face(square(1, 1), 1024)));
  // Material 0 of the first face raises no message, so exactly one box is expected; the assertion
  // also guards the access to boxes[0] below.
  ASSERT_EQ(room.lib().windows.boxes.size(), 1u);
  EXPECT_EQ(room.lib().windows.boxes[0].text,
            "Material 1024 out of range (max. 1023) in line 3: traced as a material without data");
}

}  // namespace
}  // namespace veltrox
