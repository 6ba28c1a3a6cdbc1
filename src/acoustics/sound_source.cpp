#include "acoustics/sound_source.h"

#include <cmath>
#include <utility>

#include "model/source.h"

namespace veltrox {

SoundSource::SoundSource(const Vector3& position, const Vector3& aim, double roll, std::string name)
    : position_(position), roll_(roll), name_(std::move(name)) {
  const bool apart = std::fabs(aim.x - position.x) >= Tolerance ||
                     std::fabs(aim.y - position.y) >= Tolerance ||
                     std::fabs(aim.z - position.z) >= Tolerance;
  if (!apart) return;
  Vector3 target = aim;
  if (aim.x == position.x && aim.y == position.y) target.x += VerticalAimTilt;
  axis_ = unit(target - position);
}

SoundSource::SoundSource(const Source& entity)
    : SoundSource(entity.position, entity.aim, entity.roll, entity.name) {}

}  // namespace veltrox
