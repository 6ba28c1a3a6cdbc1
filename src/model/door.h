// A surface set into a wall's face with its own material: the tracer hits the
// door where it lies inside the wall.
#pragma once

#include "model/face.h"

namespace veltrox {

class Wall;

class Door : public Face {
 public:
  Door() = default;
  // A copy belongs to no wall.
  Door(const Door& other) : Face(other) {}

  int kind() const override { return KindDoor; }
  const char* nameOf() const override { return "Door"; }

  // The wall whose list holds the door (not owned); null outside a wall.
  Wall* wall = nullptr;
};

}  // namespace veltrox
