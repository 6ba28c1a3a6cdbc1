// A group of entities: a singly linked list that owns its members. The model
// file's nested lists, walls and the room model are lists.
#pragma once

#include <cstdint>
#include <memory>

#include "model/entity.h"

namespace veltrox {

// A list's count is 16-bit: a full list refuses further members.
inline constexpr std::uint16_t MaxListMembers = 0xffff;

class EntityList : public Entity {
 public:
  EntityList() = default;
  ~EntityList() override;
  EntityList(const EntityList&) = delete;

  int kind() const override { return KindEntityList; }
  const char* nameOf() const override { return "EntityList"; }
  bool sameAs(const Entity&) const override { return false; }
  // Each member on its own line, indented by depth + 1, then "End" indented
  // by depth. The top list's own keyword is the caller's (see writeModel).
  void write(std::ostream& out, unsigned depth) const override;
  // Reads members up to the "End" that closes the list.
  void read(ModelStream& in) override;
  void exportDxf(std::ostream& out) const override;
  void extendBounds(Vector3& min, Vector3& max) const override;
  bool isValid() const override { return count_ > 0; }

  // Both take ownership. A null entity is ignored; an entity offered to a
  // full list (65535 members) is destroyed.
  virtual void addFirst(std::unique_ptr<Entity> entity);
  virtual void add(std::unique_ptr<Entity> entity);

  // Unlinks the member that is this very object. With `destroy` the entity is
  // destroyed; without it the caller becomes its owner. False, changing
  // nothing, when it is not a member.
  bool remove(Entity* entity, bool destroy);
  // Unlinks a member and hands it over; null when it is not a member.
  std::unique_ptr<Entity> take(Entity* entity);
  // Destroys every member, from the head.
  void clear();

  std::uint16_t count() const { return count_; }
  Entity* head() const { return head_; }

 protected:
  // Called after a member has been unlinked (removed, taken or destroyed by
  // clear), so that a subclass can drop its own references to it.
  virtual void unlinked(const Entity& /*member*/) {}

 private:
  std::uint16_t count_ = 0;
  Entity* head_ = nullptr;
  Entity* tail_ = nullptr;  // appending stays cheap in long lists
};

}  // namespace veltrox
