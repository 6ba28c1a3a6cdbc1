// A loudspeaker as the model file gives it: where it stands, the point it is
// aimed at, its roll about the aiming axis and its speaker file's name.
#pragma once

#include <string>

#include "model/entity.h"

namespace veltrox {

// The longest word of a model file, and so of a speaker name.
inline constexpr std::size_t MaxWordLength = 79;

class Source : public Entity {
 public:
  Source() = default;  // filled only by reading
  // Valid when the name is one word of at most 79 characters.
  Source(const Vector3& position, const Vector3& aim, double roll, std::string name);

  int kind() const override { return KindSource; }
  const char* nameOf() const override { return "Source"; }
  // Same kind and position within 1e-6 on each axis.
  bool sameAs(const Entity& other) const override;
  void write(std::ostream& out, unsigned depth) const override;
  // position, aim, roll, name.
  void read(ModelStream& in) override;
  void extendBounds(Vector3& min, Vector3& max) const override;
  // Every field read, the name no longer than 79 characters.
  bool isValid() const override { return filled_; }

  Vector3 position{Origin};
  Vector3 aim{Origin};
  double roll = 0.0;
  std::string name;

 private:
  bool filled_ = false;
};

}  // namespace veltrox
