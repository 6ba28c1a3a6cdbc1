// A receiver as the model file gives it: where it is and the point it faces.
#pragma once

#include "model/entity.h"

namespace veltrox {

class Receiver : public Entity {
 public:
  Receiver() = default;  // filled only by reading
  // An aim equal to the position (within 1e-6 on every axis) becomes
  // (x + 1, y + 1, z).
  Receiver(const Vector3& position, const Vector3& aim);

  int kind() const override { return KindReceiver; }
  const char* nameOf() const override { return "Receiver"; }
  // Same kind and position within 1e-6 on each axis.
  bool sameAs(const Entity& other) const override;
  void write(std::ostream& out, unsigned depth) const override;
  // position, aim.
  void read(ModelStream& in) override;
  void extendBounds(Vector3& min, Vector3& max) const override;
  bool isValid() const override { return filled_; }

  // The receiver's axis: from its position towards its aim.
  Ray axis() const { return Ray::between(position, aim); }

  Vector3 position{Origin};
  Vector3 aim{Origin};

 private:
  void defaultAim();
  bool filled_ = false;
};

}  // namespace veltrox
