#include "model/receiver.h"

#include <cmath>
#include <ostream>

#include "model/model_stream.h"
#include "model/real_text.h"

namespace veltrox {

namespace {

bool samePoint(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < Tolerance && std::fabs(a.y - b.y) < Tolerance &&
         std::fabs(a.z - b.z) < Tolerance;
}

void writePoint(std::ostream& out, const Vector3& p) {
  writeModelReal(out, p.x);
  out.put(' ');
  writeModelReal(out, p.y);
  out.put(' ');
  writeModelReal(out, p.z);
}

}  // namespace

Receiver::Receiver(const Vector3& position_, const Vector3& aim_)
    : position(position_), aim(aim_), filled_(true) {
  defaultAim();
}

// A receiver aimed at itself has no axis; it faces along (1, 1, 0) instead.
void Receiver::defaultAim() {
  if (samePoint(position, aim)) aim = Vector3(position.x + 1.0, position.y + 1.0, position.z);
}

bool Receiver::sameAs(const Entity& other) const {
  return other.kind() == KindReceiver &&
         samePoint(position, static_cast<const Receiver&>(other).position);
}

void Receiver::write(std::ostream& out, unsigned /*depth*/) const {
  writePoint(out, position);
  out.put(' ');
  writePoint(out, aim);
  out.put('\n');
}

void Receiver::read(ModelStream& in) {
  filled_ = false;
  if (!in.readPoint(position) || !in.readPoint(aim)) {
    in.reportIncomplete(nameOf());
    return;
  }
  if (!inModelRange(position) || !inModelRange(aim)) {
    in.diagnostics.warn("Ignoring %s with a coordinate beyond %g in line %u", nameOf(),
                        MaxCoordinate, unsigned{in.modelLine});
    return;
  }
  defaultAim();
  filled_ = true;
}

void Receiver::extendBounds(Vector3& min, Vector3& max) const {
  veltrox::extendBounds(position, min, max);
}

}  // namespace veltrox
