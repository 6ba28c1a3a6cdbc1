// The root of the room model's entity tree. Every entity identifies itself by
// a kind code and a class name (also its keyword in the model file); code
// tells entities apart by kind, never by the language's type information.
#pragma once

#include <cmath>
#include <iosfwd>

#include "foundation/geometry.h"

namespace veltrox {

class ModelStream;

// Kind codes returned by Entity::kind.
inline constexpr int KindEntity = 1;
inline constexpr int KindEntityList = 2;  // also the room model
inline constexpr int KindReceiver = 3;
inline constexpr int KindSource = 4;
inline constexpr int KindFace = 11;
inline constexpr int KindWall = 12;
inline constexpr int KindDoor = 13;
inline constexpr int KindHole = 14;

// Coordinates of a model lie within +-1e9 metres: beyond, the 1e-6 grid snap
// overflows and the tracer's "not found yet" distance of 1e9 stops meaning
// anything.
inline constexpr double MaxCoordinate = NotFound;

// False for a point beyond the model's range or with a NaN coordinate.
inline bool inModelRange(const Vector3& p) {
  return std::fabs(p.x) <= MaxCoordinate && std::fabs(p.y) <= MaxCoordinate &&
         std::fabs(p.z) <= MaxCoordinate;
}

class Entity {
 public:
  Entity() = default;
  virtual ~Entity() = default;
  Entity& operator=(const Entity&) = delete;

  virtual int kind() const { return KindEntity; }
  virtual const char* nameOf() const { return "Entity"; }
  // Same geometry as another entity (no run calls it; tests and tools do).
  virtual bool sameAs(const Entity& other) const = 0;
  // The entity's fields in model-file syntax. `depth` is the nesting depth of
  // the list that holds the entity (0 for the members of the top list), which
  // a nested list needs for its indentation.
  virtual void write(std::ostream& out, unsigned depth) const = 0;
  // Reads the entity's fields; messages carry in.line.
  virtual void read(ModelStream& in) = 0;
  // The entity's DXF records; nothing for an entity without geometry.
  virtual void exportDxf(std::ostream& /*out*/) const {}
  // Grows the two corners so that they include the entity.
  virtual void extendBounds(Vector3& min, Vector3& max) const = 0;
  // Whether the entity, once read, may enter a list.
  virtual bool isValid() const = 0;

  // The bounds of the entity alone: starts from the empty box (1e9 / -1e9).
  void getBounds(Vector3& min, Vector3& max) const;

  // The following member of the list that owns this entity; null for the
  // last one and for an entity in no list.
  Entity* next() const { return next_; }

  bool isSurface() const {
    const int k = kind();
    return k == KindFace || k == KindDoor || k == KindHole;
  }

 protected:
  // A copy is a new entity: it belongs to no list.
  Entity(const Entity&) : next_(nullptr) {}

 private:
  friend class EntityList;
  Entity* next_ = nullptr;
};

}  // namespace veltrox
