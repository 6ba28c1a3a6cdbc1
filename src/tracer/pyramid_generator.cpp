#include "tracer/pyramid_generator.h"

#include "foundation/diagnostics.h"
#include "tracer/balloon_file.h"
#include "tracer/escaped_ray_log.h"

namespace veltrox {

void PyramidCell::make(const Vector3& apex_, const Vector3& a, const Vector3& b, const Vector3& c,
                       std::int32_t level_) {
  apex = apex_;
  shape.set(unit(a), unit(b), unit(c));
  level = level_;
}

PyramidGenerator::PyramidGenerator(const Vector3& sourcePosition, std::int32_t level, bool balloon,
                                   Diagnostics& diagnostics)
    : level_(level), balloon_(balloon) {
  if (balloon_) balloonBegin();
  if (level < 0) {
    Ray logged;
    if (!readFirstEscapedRay(logged, diagnostics)) return;
    apex_ = logged.origin;
    stack_.resize(8);
    stack_[0].make(apex_, logged.direction, logged.direction, logged.direction, level);
    count_ = 1;
    return;
  }
  apex_ = sourcePosition + ApexOffset;
  if (level > MaxLevel) {
    diagnostics.warn("Level %d is too high (max. %d): no pyramids are traced", level, MaxLevel);
    return;
  }
  stack_.resize(static_cast<std::size_t>(level) + 8);
  static constexpr Vector3 horizontal[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  static constexpr Vector3 down{0, 0, -1};
  static constexpr Vector3 up{0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    const Vector3& a = horizontal[i];
    const Vector3& b = horizontal[(i + 1) % 4];
    stack_[count_++].make(apex_, a, b, down, 0);
    stack_[count_++].make(apex_, a, b, up, 0);
  }
}

PyramidGenerator::~PyramidGenerator() {
  if (balloon_) balloonEnd();
}

const PyramidCell* PyramidGenerator::next() {
  if (count_ <= 0) return nullptr;
  --count_;
  PyramidCell* current = &stack_[count_];
  while (current->level < level_) {
    // Halve across the edge opposite edge 0; the second half goes first.
    const PyramidShape& s = current->shape;
    const Vector3 sum = s.edge[1] + s.edge[2];
    const Vector3 m = unit({sum.x / 2.0, sum.y / 2.0, sum.z / 2.0});
    const Vector3 e0 = s.edge[0];
    const Vector3 e1 = s.edge[1];
    const Vector3 e2 = s.edge[2];
    const std::int32_t childLevel = current->level + 1;
    const Vector3 apex = current->apex;
    stack_[count_].make(apex, m, e0, e1, childLevel);
    ++count_;
    current = &stack_[count_];
    current->make(apex, m, e2, e0, childLevel);
  }
  if (balloon_) balloonAdd(*current);
  return current;
}

std::int32_t PyramidGenerator::pyramidCount(std::int32_t level) {
  if (level < 0) return 1;
  if (level > MaxLevel) return 0;
  return std::int32_t{8} << level;
}

}  // namespace veltrox
