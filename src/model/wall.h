// A wall: a list of its own face and the holes and doors set into it.
#pragma once

#include "model/entity_list.h"

namespace veltrox {

class Face;

class Wall : public EntityList {
 public:
  Wall() = default;

  int kind() const override { return KindWall; }
  const char* nameOf() const override { return "Wall"; }
  // The face's comparison; a wall without a face is like nothing.
  bool sameAs(const Entity& other) const override;
  // Reads the nested list, then links the face (the last member of kind
  // Face) and the doors. A wall without a face stays valid when it has
  // members but is never a surface: face() stays null.
  void read(ModelStream& in) override;
  // The face's vertices only.
  void extendBounds(Vector3& min, Vector3& max) const override;

  // The wall's own surface, one of its members; null when it has none.
  Face* face() const { return face_; }
  // Links the face and the doors from the members, as after reading; true
  // when the wall has a face.
  bool linkMembers();

  // The first member other than the face whose polygon contains p (a hole or
  // a door, in list order), else the face; null for a wall without a face.
  const Face* memberAt(const Vector3& p) const;

 protected:
  void unlinked(const Entity& member) override;

 private:
  Face* face_ = nullptr;
};

// The surface that stands for an entity in the room: a face itself, a wall's
// face, nothing for anything else (a wall without a face included).
Face* mainFace(Entity& entity);
const Face* mainFace(const Entity& entity);

}  // namespace veltrox
