#include "model/room_model.h"

#include <algorithm>
#include <istream>

#include "foundation/diagnostics.h"
#include "model/face.h"
#include "model/model_reader.h"
#include "model/model_stream.h"
#include "model/receiver.h"
#include "model/source.h"
#include "model/wall.h"

namespace veltrox {

// A code the table does not hold reads as a material the file never
// mentions; the model's author is told where it is.
void RoomModel::warnMaterial(const Face& face) const {
  if (face.material < MaterialCount || !diagnostics_) return;
  diagnostics_->warn(
      "Material %u out of range (max. %d) in line %u: traced as a material without data",
      static_cast<unsigned>(face.material), MaterialCount - 1, static_cast<unsigned>(face.line));
}

RoomModel::RoomModel(std::uint16_t diffraction) : diffraction_(diffraction), sources_(4) {}

RoomModel::~RoomModel() {
  for (std::size_t i = sources_.size(); i-- > 0;) sources_[i].reset();
  clear();
}

void RoomModel::addEntity(std::unique_ptr<Entity> entity) {
  if (!entity) return;
  switch (entity->kind()) {
    case KindReceiver: {
      const auto& r = static_cast<const Receiver&>(*entity);
      if (receivers_.size() < MaxReceivers) receivers_.push_back(r.axis());
      return;
    }
    case KindSource: {
      const auto& s = static_cast<const Source&>(*entity);
      addSource(s.position, s.aim, s.roll, s.name);
      return;
    }
    case KindWall: {
      const auto& wall = static_cast<const Wall&>(*entity);
      if (wall.face() && wall.count() == 1) {
        // A wall without openings is traced as the plain face it holds.
        const std::uint16_t line = wall.face()->line;
        auto copy = std::make_unique<Face>(*wall.face());
        copy->line = line;
        entity = std::move(copy);
      } else if (wall.face()) {
        for (const Entity* m = wall.head(); m; m = m->next())
          if (m != wall.face() && m->isSurface()) warnMaterial(static_cast<const Face&>(*m));
      }
      break;
    }
    default:
      break;
  }
  Face* face = mainFace(*entity);
  if (!face) {
    // Openings outside a wall, nested lists and walls without a face of
    // their own stay in the model but are never traced.
    EntityList::add(std::move(entity));
    return;
  }
  warnMaterial(*face);
  ++wallCount;
  face->wallIndex = wallCount;
  if (face->obstructing) {
    ++obstructingCount;
    addFirst(std::move(entity));
  } else {
    EntityList::add(std::move(entity));
  }
}

bool RoomModel::load(std::istream& in, Diagnostics& diagnostics) {
  // Emptied before the first word is read: a model refused there must not
  // keep the receivers of a model read before it.
  receivers_.clear();
  return readModel(in, *this, diagnostics);
}

void RoomModel::read(ModelStream& in) {
  receivers_.clear();
  // The stream's diagnostics serve addEntity while the list is read, and
  // not a moment longer, also when the reading ends in a failure.
  struct Reading {
    RoomModel& model;
    ~Reading() { model.diagnostics_ = nullptr; }
  } reading{*this};
  diagnostics_ = &in.diagnostics;
  EntityList::read(in);
  classifyAndSort();
}

std::uint32_t RoomModel::addSource(const Vector3& position, const Vector3& aim, double roll,
                                   const std::string& name) {
  std::size_t slot = firstEmpty_;
  while (slot < sources_.size() && sources_[slot]) ++slot;
  firstEmpty_ = slot + 1;
  if (slot == sources_.size()) sources_.resize(slot * 3 / 2 + 1);
  sources_[slot] = std::make_unique<Source>(position, aim, roll, name);
  return static_cast<std::uint32_t>(slot);
}

const Source* RoomModel::source(std::uint32_t index) const {
  return index < sources_.size() ? sources_[index].get() : nullptr;
}

std::uint32_t RoomModel::sourceCount() const {
  std::uint32_t n = 0;
  for (const auto& s : sources_)
    if (s) ++n;
  return n;
}

double RoomModel::nearestSourceDistance(const Vector3& receiver) const {
  double nearest = NotFound;
  for (const auto& s : sources_) {
    if (!s) continue;
    const double d = distance(receiver, s->position);
    if (d < nearest) nearest = d;
  }
  return nearest;
}

bool RoomModel::separates(const Face& face) const {
  int s = 0;
  for (std::size_t i = sources_.size(); i-- > 0;) {
    if (!sources_[i]) continue;
    const int v = sideOfPlane(sources_[i]->position, face.plane);
    if (s == 0)
      s = v;
    else if (v != s)
      return true;
  }
  for (std::size_t i = receivers_.size(); i-- > 0;)
    if (sideOfPlane(receivers_[i].origin, face.plane) != s) return true;
  return false;
}

void RoomModel::classifyAndSort() {
  bool autoObstruct = diffraction_ > 1 || count() < 4;
  if (!autoObstruct) {
    Vector3 min, max;
    getBounds(min, max);
    // Taken as it is: a model without vertices has the empty box, which
    // every receiver lies outside.
    BoundingBox box;
    box.min = min;
    box.max = max;
    for (std::size_t i = receivers_.size(); i-- > 0 && !autoObstruct;)
      if (!contains(box, receivers_[i].origin)) autoObstruct = true;
  }

  // A face that separates the sources from the receivers becomes
  // obstructing: a screen whose edges the sound is bent around. Whether a
  // face separates does not change while the list is sorted, so one pass
  // decides for all of them.
  struct Item {
    std::unique_ptr<Entity> entity;
    int obstructing;
    double key;
  };
  std::vector<Item> items;
  items.reserve(count());
  while (Entity* e = head()) {
    Face* face = mainFace(*e);
    Item item{take(e), face ? int(face->obstructing != 0) : 0, face ? face->areaLimit : 0.0};
    if (face && !face->obstructing && autoObstruct && separates(*face)) {
      face->setObstructing(1);
      ++obstructingCount;
      item.obstructing = 1;
    }
    items.push_back(std::move(item));
  }
  // Obstructing entities first, each group by decreasing area limit, equal
  // keys in their earlier order: the order the tracer's ties depend on.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.obstructing != b.obstructing) return a.obstructing > b.obstructing;
    return a.key > b.key;
  });
  for (Item& item : items) EntityList::add(std::move(item.entity));
}

}  // namespace veltrox
