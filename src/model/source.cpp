#include "model/source.h"

#include <cmath>
#include <ostream>
#include <utility>

#include "model/model_stream.h"
#include "model/real_text.h"

namespace veltrox {

namespace {

bool samePoint(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < Tolerance && std::fabs(a.y - b.y) < Tolerance &&
         std::fabs(a.z - b.z) < Tolerance;
}

// A name must stay one word of the model file to be written and read back.
bool isWord(const std::string& text) {
  if (text.empty() || text.size() > MaxWordLength) return false;
  for (const char c : text)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return false;
  return true;
}

void writePoint(std::ostream& out, const Vector3& p) {
  writeModelReal(out, p.x);
  out.put(' ');
  writeModelReal(out, p.y);
  out.put(' ');
  writeModelReal(out, p.z);
}

}  // namespace

Source::Source(const Vector3& position_, const Vector3& aim_, double roll_, std::string name_)
    : position(position_), aim(aim_), roll(roll_), name(std::move(name_)), filled_(isWord(name)) {}

bool Source::sameAs(const Entity& other) const {
  return other.kind() == KindSource &&
         samePoint(position, static_cast<const Source&>(other).position);
}

void Source::write(std::ostream& out, unsigned /*depth*/) const {
  writePoint(out, position);
  out.put(' ');
  writePoint(out, aim);
  out.put(' ');
  writeModelReal(out, roll);
  out.put(' ');
  out << name;
}

void Source::read(ModelStream& in) {
  filled_ = false;
  if (!in.readPoint(position) || !in.readPoint(aim) || !in.readReal(roll) || !in.word(name)) {
    in.reportIncomplete(nameOf());
    return;
  }
  // A name beyond the format's 79 characters is refused, not cut: a cut name
  // would quietly load another speaker file.
  if (in.tooLong(name)) return;
  if (!inModelRange(position) || !inModelRange(aim)) {
    in.diagnostics.warn("Ignoring %s with a coordinate beyond %g in line %u", nameOf(),
                        MaxCoordinate, unsigned{in.modelLine});
    return;
  }
  filled_ = true;
}

void Source::extendBounds(Vector3& min, Vector3& max) const {
  veltrox::extendBounds(position, min, max);
}

}  // namespace veltrox
