#include "model/wall.h"

#include "model/door.h"
#include "model/face.h"
#include "model/model_stream.h"

namespace veltrox {

bool Wall::sameAs(const Entity& other) const {
  return face_ && face_->sameAs(other);
}

void Wall::read(ModelStream& in) {
  EntityList::read(in);
  // in.modelLine is now the line of the wall's closing "End".
  if (!linkMembers()) in.diagnostics.warn("Wall without any face in line %d", int{in.modelLine});
}

bool Wall::linkMembers() {
  face_ = nullptr;
  for (Entity* e = head(); e; e = e->next()) {
    // With several faces the last one is the wall's.
    if (e->kind() == KindFace) face_ = static_cast<Face*>(e);
    if (e->kind() == KindDoor) static_cast<Door*>(e)->wall = this;
  }
  return face_ != nullptr;
}

void Wall::extendBounds(Vector3& min, Vector3& max) const {
  if (face_) face_->extendBounds(min, max);
}

const Face* Wall::memberAt(const Vector3& p) const {
  if (!face_) return nullptr;
  for (const Entity* e = head(); e; e = e->next()) {
    if (e == face_ || !e->isSurface()) continue;
    const Face* member = static_cast<const Face*>(e);
    if (member->contains(p)) return member;
  }
  return face_;
}

Face* mainFace(Entity& entity) {
  if (entity.kind() == KindFace) return static_cast<Face*>(&entity);
  if (entity.kind() == KindWall) return static_cast<Wall&>(entity).face();
  return nullptr;
}

const Face* mainFace(const Entity& entity) {
  return mainFace(const_cast<Entity&>(entity));
}

void Wall::unlinked(const Entity& member) {
  if (&member == face_) face_ = nullptr;
  if (member.kind() == KindDoor) {
    // A door taken out of the wall belongs to no wall any more.
    Door& door = const_cast<Door&>(static_cast<const Door&>(member));
    if (door.wall == this) door.wall = nullptr;
  }
}

}  // namespace veltrox
