// Hands out the pyramids of one source one at a time: the eight octants of
// the sphere, each halved Level times, depth first, so that the generator
// never holds more than Level + 8 cells.
#pragma once

#include <cstdint>
#include <vector>

#include "tracer/pyramid_shape.h"

namespace veltrox {

class Diagnostics;

struct PyramidCell {
  Vector3 apex;
  PyramidShape shape;
  std::int32_t level = 0;

  void make(const Vector3& apex_, const Vector3& a, const Vector3& b, const Vector3& c,
            std::int32_t level_);
};

class PyramidGenerator {
 public:
  // The highest Level traced: 8 << 28 no longer fits the signed pyramid count.
  static constexpr std::int32_t MaxLevel = 27;
  // Moves the apex off the source so that pyramid edges do not run exactly
  // through receivers or room edges that sit on axis-aligned coordinates.
  static constexpr Vector3 ApexOffset{0.0001, 0.0002, 0.0003};

  // A negative level replays the first ray of "escaped.ray"; a level above
  // MaxLevel hands out nothing and says so. With balloon set, every cell
  // handed out goes to "ball.ray". The replay's and the Level's problems go
  // to `diagnostics`.
  PyramidGenerator(const Vector3& sourcePosition, std::int32_t level, bool balloon,
                   Diagnostics& diagnostics);
  ~PyramidGenerator();
  PyramidGenerator(const PyramidGenerator&) = delete;
  PyramidGenerator& operator=(const PyramidGenerator&) = delete;

  // The next cell, valid until the following call; null once every cell has
  // been handed out.
  const PyramidCell* next();

  // Pyramids a source sends at this level: 8 × 2^level, 1 for a replay, 0
  // above MaxLevel.
  static std::int32_t pyramidCount(std::int32_t level);

  const Vector3& apex() const { return apex_; }
  std::int32_t level() const { return level_; }

 private:
  Vector3 apex_;
  std::vector<PyramidCell> stack_;
  std::int32_t count_ = 0;
  std::int32_t level_ = 0;
  bool balloon_ = false;
};

}  // namespace veltrox
