#include "acoustics/sound_source.h"

#include <gtest/gtest.h>

#include <string>

#include "model/source.h"

namespace veltrox {
namespace {

TEST(SoundSource, AxisFromPositionAndAim) {
  struct Case {
    Vector3 position, aim, axis;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, {1, 0, 0}},                // aim on the position
      {{1, 2, 3}, {1 + 5e-7, 2, 3 - 5e-7}, {1, 0, 0}},  // within the tolerance
      {{0, 0, 0}, {0, 4, 0}, {0, 1, 0}},
      {{0, 0, 0}, {-3, 0, 4}, {-0.6, 0, 0.8}},
  };
  for (const Case& c : cases) {
    const SoundSource s(c.position, c.aim, 0.0, "a.spk");
    EXPECT_NEAR(s.axis().x, c.axis.x, 1e-15);
    EXPECT_NEAR(s.axis().y, c.axis.y, 1e-15);
    EXPECT_NEAR(s.axis().z, c.axis.z, 1e-15);
    EXPECT_EQ(s.position(), c.position);
  }
}

TEST(SoundSource, AnAimStraightUpOrDownIsTiltedTowardsX) {
  for (double dz : {2.0, -2.0, 1e-5}) {
    const SoundSource s({1, 1, 1}, {1, 1, 1 + dz}, 0.0, "up.spk");
    const Vector3 expected = unit(Vector3(VerticalAimTilt, 0, dz));
    EXPECT_NEAR(s.axis().x, expected.x, 1e-12) << dz;
    EXPECT_EQ(s.axis().y, 0.0);
    EXPECT_NEAR(s.axis().z, expected.z, 1e-9) << dz;
    EXPECT_GT(s.axis().x, 0.0);
  }
}

TEST(SoundSource, KeepsRollAndTheWholeName) {
  const std::string longName = "speakers/" + std::string(120, 'x') + ".spk";
  const SoundSource s({0, 0, 0}, {1, 0, 0}, 30.0, longName);
  EXPECT_EQ(s.roll(), 30.0);
  EXPECT_EQ(s.name(), longName);
}

TEST(SoundSource, MadeFromTheModelsEntity) {
  const Source entity({1, 2, 3}, {1, 2, 7}, 45.0, "spk\\hall.spk");
  const SoundSource s(entity);
  EXPECT_EQ(s.position(), Vector3(1, 2, 3));
  EXPECT_GT(s.axis().x, 0.0);  // aimed straight up: tilted towards x
  EXPECT_NEAR(s.axis().z, 1.0, 1e-5);
  EXPECT_EQ(s.roll(), 45.0);
  EXPECT_EQ(s.name(), "spk\\hall.spk");
}

}  // namespace
}  // namespace veltrox
