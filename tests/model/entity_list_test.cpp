#include "model/entity_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/door.h"
#include "model/face.h"
#include "model/hole.h"
#include "model/receiver.h"
#include "model/source.h"
#include "model/wall.h"
#include "model_fixture.h"

namespace veltrox {
namespace {

std::unique_ptr<Receiver> receiverAt(double x) {
  return std::make_unique<Receiver>(Vector3(x, 0, 0), Vector3(x, 0, 1));
}

std::vector<double> positions(const EntityList& list) {
  std::vector<double> xs;
  for (const Entity* e = list.head(); e; e = e->next())
    xs.push_back(static_cast<const Receiver*>(e)->position.x);
  return xs;
}

TEST(EntityList, KindsAndNames) {
  const std::vector<std::pair<std::unique_ptr<Entity>, std::pair<int, std::string>>> table = [] {
    std::vector<std::pair<std::unique_ptr<Entity>, std::pair<int, std::string>>> t;
    t.emplace_back(std::make_unique<EntityList>(), std::pair{2, "EntityList"});
    t.emplace_back(std::make_unique<Receiver>(), std::pair{3, "Receiver"});
    t.emplace_back(std::make_unique<Source>(), std::pair{4, "Source"});
    t.emplace_back(std::make_unique<Face>(), std::pair{11, "Face"});
    t.emplace_back(std::make_unique<Wall>(), std::pair{12, "Wall"});
    t.emplace_back(std::make_unique<Door>(), std::pair{13, "Door"});
    t.emplace_back(std::make_unique<Hole>(), std::pair{14, "Hole"});
    return t;
  }();
  for (const auto& [entity, expected] : table) {
    EXPECT_EQ(entity->kind(), expected.first);
    EXPECT_EQ(entity->nameOf(), expected.second);
  }
  const Face fresh;
  EXPECT_EQ(fresh.plane.normal, AxisZ);
  EXPECT_FALSE(fresh.isValid());
  EXPECT_FALSE(Source().isValid());
  EXPECT_TRUE(Source(Origin, AxisX, 0, "horn").isValid());
  EXPECT_FALSE(Source(Origin, AxisX, 0, "two words").isValid());  // could not be read back
  EXPECT_FALSE(Source(Origin, AxisX, 0, "").isValid());
  EXPECT_FALSE(EntityList().isValid());
}

TEST(EntityList, AddRemoveAndClearKeepTheLinksAndCount) {
  EntityList list;
  list.add(receiverAt(1));
  list.add(receiverAt(2));
  list.addFirst(receiverAt(0));
  EXPECT_EQ(positions(list), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(list.count(), 3);

  Receiver stranger(Vector3(1, 0, 0), Vector3(2, 0, 0));  // equal, but not a member
  EXPECT_FALSE(list.remove(&stranger, true));
  EXPECT_EQ(list.count(), 3);

  Entity* last = list.head()->next()->next();
  std::unique_ptr<Entity> taken = list.take(last);
  ASSERT_EQ(taken.get(), last);
  EXPECT_EQ(list.count(), 2);
  list.add(receiverAt(3));  // the tail moved back when the last was taken
  EXPECT_EQ(positions(list), (std::vector<double>{0, 1, 3}));

  EXPECT_TRUE(list.remove(list.head(), true));
  EXPECT_EQ(positions(list), (std::vector<double>{1, 3}));
  Entity* kept = list.head();
  EXPECT_TRUE(list.remove(kept, false));
  std::unique_ptr<Entity> owned(kept);  // the caller owns it now
  EXPECT_EQ(kept->next(), nullptr);
  list.addFirst(std::move(taken));
  EXPECT_EQ(positions(list), (std::vector<double>{2, 3}));
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.head(), nullptr);
  list.add(receiverAt(4));
  EXPECT_EQ(positions(list), (std::vector<double>{4}));
}

TEST(EntityList, BoundsOfListsAndWalls) {
  EntityList empty;
  Vector3 min, max;
  empty.getBounds(min, max);
  EXPECT_EQ(min, Vector3(NotFound, NotFound, NotFound));
  EXPECT_EQ(max, Vector3(-NotFound, -NotFound, -NotFound));

  EntityList model;
  testing::readText(
      "EntityList Receiver -5 0 0 1 1 1 "
      "Wall Face 0 1 3 0 0 0 1 0 0 0 1 0 Hole 0 0 3 0 0 0 0 9 0 0 0 9 End "
      "Source 0 0 7 1 0 0 0 x End",
      model);
  model.getBounds(min, max);
  EXPECT_EQ(min, Vector3(-5, 0, 0));
  EXPECT_EQ(max, Vector3(1, 1, 7));  // the hole does not count
}

TEST(EntityList, SameAsComparesGeometryOfTheSameKind) {
  EntityList model;
  testing::readText(
      "EntityList Face 0 1 3 0 0 0 1 0 0 0 1 0 "
      "Wall Face 3 4 3 0 0 0 1 0 0 0 1 0 End "
      "Hole 0 1 3 0 0 0 1 0 0 0 1 0 "
      "Face 0 1 3 1 0 0 0 1 0 0 0 0 "
      "Source 1 1 1 0 0 0 0 a Source 1 1 1.0000005 9 9 9 5 b Receiver 1 1 1 0 0 0 End",
      model);
  std::vector<const Entity*> e;
  for (const Entity* m = model.head(); m; m = m->next()) e.push_back(m);
  ASSERT_EQ(e.size(), 7u);
  EXPECT_TRUE(e[0]->sameAs(*e[1]));   // face and a wall with that face
  EXPECT_TRUE(e[1]->sameAs(*e[0]));   // and the other way round
  EXPECT_FALSE(e[0]->sameAs(*e[2]));  // a hole is not a face
  EXPECT_FALSE(e[0]->sameAs(*e[3]));  // same polygon from another vertex
  EXPECT_TRUE(e[4]->sameAs(*e[5]));   // sources: position only
  EXPECT_FALSE(e[4]->sameAs(*e[6]));  // a receiver is not a source
  EXPECT_FALSE(model.sameAs(model));
  EXPECT_TRUE(Face().sameAs(Face()));
}

TEST(EntityList, WriteReadsBackTheSameEntities) {
  const std::string text =
      "EntityList\n"
      "Face 3 3 4 0 0 0 10.123457 0 0 10.123457 2.5e-5 3 0 0 3\n"
      "Wall\n"
      " Face 2 1 4 0 5 0 4 5 0 4 5 3 0 5 3\n"
      " Door 0 7 4 1 5 0 2 5 0 2 5 2 1 5 2\n"
      " Hole 0 0 3 3 5 1 3.5 5 1 3.5 5 2\n"
      "End\n"
      "EntityList Receiver 1.25 2.5 1.2 2 2 2 End\n"
      "Source 123456.789 -2 1.5 0 0 1.5 -30 dir/horn.spk\n"
      "End\n";
  EntityList first;
  ASSERT_TRUE(testing::readText(text, first).warnings.empty());
  std::ostringstream written;
  writeModel(written, first);
  EntityList second;
  const auto again = testing::readText(written.str(), second);
  EXPECT_TRUE(again.warnings.empty());
  EXPECT_EQ(again.tree, testing::describe(first));

  const Entity* b = second.head();
  for (const Entity* a = first.head(); a; a = a->next(), b = b->next()) {
    ASSERT_NE(b, nullptr);
    if (a->kind() == KindEntityList) {
      EXPECT_TRUE(static_cast<const EntityList*>(a)->head()->sameAs(
          *static_cast<const EntityList*>(b)->head()));
      continue;
    }
    EXPECT_TRUE(a->sameAs(*b)) << a->nameOf();
  }
  const auto& face = static_cast<const Face&>(*second.head());
  EXPECT_EQ(face.obstructing, 1);
  EXPECT_EQ(face.passOnce, 1);
  EXPECT_EQ(face.material, 3);
  EXPECT_EQ(face.vertices[2], static_cast<const Face&>(*first.head()).vertices[2]);
  const auto& source = static_cast<const Source&>(*second.head()->next()->next()->next());
  EXPECT_EQ(source.roll, -30);
  EXPECT_EQ(source.name, "dir/horn.spk");
  EXPECT_EQ(source.aim, Vector3(0, 0, 1.5));
  // The layout: one member per line, indented one space per level.
  EXPECT_EQ(written.str().substr(0, 17), "EntityList\n Face ");
  EXPECT_NE(written.str().find("\n Wall \n  Face 2 1 4  0 5 0  4 5 0  4 5 3  0 5 3\n  Door 0 7 4"),
            std::string::npos);
  EXPECT_NE(written.str().find("\n End\n EntityList \n  Receiver 1.25 2.5 1.2 2 2 2\n\n End\n"),
            std::string::npos);
  EXPECT_EQ(written.str().substr(written.str().size() - 5), "\nEnd\n");
}

}  // namespace
}  // namespace veltrox
