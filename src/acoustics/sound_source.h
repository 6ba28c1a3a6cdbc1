// A loudspeaker of the room model as the tracer sees it: where it stands,
// the unit axis it is aimed along, its roll about that axis and the name of
// its speaker file.
#pragma once

#include <string>

#include "foundation/geometry.h"

namespace veltrox {

// How far an aim straight above or below is moved along x, so that the axis
// is never exactly vertical (the directivity rows are measured from the
// horizontal side vector, which a vertical axis does not have).
inline constexpr double VerticalAimTilt = 0.01;

class Source;

class SoundSource {
 public:
  // Aimed from `position` at `aim`; an aim within 1e-6 of the position in
  // every coordinate gives the axis (1, 0, 0). The name is kept whole.
  SoundSource(const Vector3& position, const Vector3& aim, double roll, std::string name);
  // From the model's entity: its position, aim point, roll and name.
  explicit SoundSource(const Source& entity);

  const Vector3& axis() const { return axis_; }
  const Vector3& position() const { return position_; }
  double roll() const { return roll_; }
  // The speaker file name as the model writes it, possibly with a directory.
  const std::string& name() const { return name_; }

 private:
  Vector3 axis_{AxisX};
  Vector3 position_{Origin};
  double roll_ = 0.0;
  std::string name_;
};

}  // namespace veltrox
