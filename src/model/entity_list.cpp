#include "model/entity_list.h"

#include <new>
#include <ostream>
#include <string>

#include "model/entity_factory.h"
#include "model/model_stream.h"

namespace veltrox {

namespace {

void indent(std::ostream& out, unsigned depth) {
  for (unsigned i = 0; i < depth; ++i) out.put(' ');
}

}  // namespace

EntityList::~EntityList() {
  clear();
}

void EntityList::addFirst(std::unique_ptr<Entity> entity) {
  if (!entity || count_ == MaxListMembers) return;
  Entity* e = entity.release();
  e->next_ = head_;
  head_ = e;
  if (!tail_) tail_ = e;
  ++count_;
}

void EntityList::add(std::unique_ptr<Entity> entity) {
  if (!entity || count_ == MaxListMembers) return;
  Entity* e = entity.release();
  e->next_ = nullptr;
  if (tail_)
    tail_->next_ = e;
  else
    head_ = e;
  tail_ = e;
  ++count_;
}

std::unique_ptr<Entity> EntityList::take(Entity* entity) {
  Entity* previous = nullptr;
  for (Entity* e = head_; e; previous = e, e = e->next_) {
    if (e != entity) continue;
    if (previous)
      previous->next_ = e->next_;
    else
      head_ = e->next_;
    if (tail_ == e) tail_ = previous;
    e->next_ = nullptr;
    --count_;
    unlinked(*e);
    return std::unique_ptr<Entity>(e);
  }
  return nullptr;
}

bool EntityList::remove(Entity* entity, bool destroy) {
  std::unique_ptr<Entity> member = take(entity);
  if (!member) return false;
  if (!destroy) member.release();  // the caller owns it now
  return true;
}

void EntityList::clear() {
  // Iterative, so that a long list does not recurse.
  while (head_) {
    Entity* e = head_;
    head_ = e->next_;
    e->next_ = nullptr;
    unlinked(*e);
    delete e;
  }
  tail_ = nullptr;
  count_ = 0;
}

void EntityList::write(std::ostream& out, unsigned depth) const {
  for (const Entity* e = head_; e; e = e->next_) {
    out << '\n';
    out.flush();
    indent(out, depth + 1);
    out << e->nameOf() << ' ';
    e->write(out, depth + 1);
  }
  out << '\n';
  indent(out, depth);
  out << "End";
  if (depth == 0) {
    out << '\n';
    out.flush();
  }
}

void EntityList::read(ModelStream& in) {
  std::string word;
  for (;;) {
    ++in.modelLine;
    if (!in.word(word)) return;
    if (keywordIs(word, "End")) return;
    if (in.tooLong(word)) return;
    if (count_ == MaxListMembers) {
      in.diagnostics.warn("More than %u entities in one list in line %u", unsigned{MaxListMembers},
                          unsigned{in.modelLine});
      return;
    }
    std::unique_ptr<Entity> entity;
    try {
      entity = createEntity(word);
    } catch (const std::bad_alloc&) {
      in.diagnostics.warn("Out of memory in line %u", unsigned{in.modelLine});
      return;
    }
    if (!entity) {
      in.diagnostics.warn("Unknown entity in line %u: '%s'", unsigned{in.modelLine}, word.c_str());
      return;
    }
    const bool nested = entity->kind() == KindEntityList || entity->kind() == KindWall;
    if (nested && in.listDepth == MaxListDepth) {
      in.diagnostics.warn("Lists nested deeper than %u levels in line %u", MaxListDepth,
                          unsigned{in.modelLine});
      in.stop();
      return;
    }
    if (nested) ++in.listDepth;
    entity->read(in);
    if (nested) --in.listDepth;
    // An invalid entity has said why while reading; it is simply dropped.
    if (entity->isValid()) add(std::move(entity));
  }
}

void EntityList::exportDxf(std::ostream& out) const {
  for (const Entity* e = head_; e; e = e->next_) e->exportDxf(out);
}

void EntityList::extendBounds(Vector3& min, Vector3& max) const {
  for (const Entity* e = head_; e; e = e->next_) e->extendBounds(min, max);
}

}  // namespace veltrox
