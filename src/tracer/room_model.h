// The model as the tracer sees it. Sources and receivers read from the file
// go to the source list and the receiver table instead of the entity list;
// faces and walls get a 1-based index; and after reading, the list is
// classified and sorted so that the obstructing faces come first and the
// tracer can stop after them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "acoustics/sound_source.h"
#include "model/entity_list.h"

namespace veltrox {

class Face;
class ModelStream;

class RoomModel : public EntityList {
 public:
  RoomModel();
  ~RoomModel() override;
  RoomModel(const RoomModel&) = delete;

  // Empties the receiver table, reads the list (each entity through add),
  // sets the receivers' direct-sound times and sorts the list.
  void read(ModelStream& in) override;
  // Every entity read passes through addEntity.
  void add(std::unique_ptr<Entity> entity) override { addEntity(std::move(entity)); }
  void addEntity(std::unique_ptr<Entity> entity);

  // Empties the receiver table and reads a whole model file (its top
  // keyword, then the list); false when the top keyword is wrong.
  bool load(std::istream& in);

  // Stores a source at the first empty slot of the source list (growing it
  // to index × 3/2 + 1 slots when full) and returns the slot.
  std::uint32_t addSource(const Vector3& position, const Vector3& aim, double roll,
                          const std::string& name);
  // Makes the source's speaker data current and returns it; none for an
  // empty slot or an index beyond the source list.
  SoundSource* source(std::uint32_t index);
  std::uint32_t sourceCount() const;
  std::uint32_t sourceCapacity() const { return static_cast<std::uint32_t>(sources_.size()); }

  // Faces and walls given an index (the highest index given).
  std::uint16_t wallCount = 0;
  // The first obstructingCount entities of the list are the obstructing
  // faces and walls.
  std::uint16_t obstructingCount = 0;

 private:
  void setDirectTimes();
  void classifyAndSort();
  bool separates(const Face& face) const;

  std::vector<std::unique_ptr<SoundSource>> sources_;
  // Slots are only ever filled, so the first empty one is never before the
  // last one filled: a model of many sources loads in linear time.
  std::size_t firstEmpty_ = 0;
};

}  // namespace veltrox
