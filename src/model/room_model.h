// The model as the tracer sees it. Sources and receivers read from the file
// go to the model's own source list and receiver points instead of the
// entity list; faces and walls get a 1-based index; and after reading, the
// list is classified and sorted so that the obstructing faces come first and
// the tracer can stop after them.
//   RoomModel model(settings.Diffraction);
//   model.load(in, diagnostics);       // then model.receivers(), model.source(i)
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/entity_list.h"
#include "model/source.h"

namespace veltrox {

class Diagnostics;
class Face;
class ModelStream;

// Receivers beyond this many are not kept: indices are 16-bit in the files.
inline constexpr std::uint32_t MaxReceivers = 65535;

class RoomModel : public EntityList {
 public:
  // A Diffraction above 1 makes every face that separates the sources from
  // the receivers obstructing, as a room of fewer than four entities or with
  // a receiver outside its box does whatever the Diffraction.
  explicit RoomModel(std::uint16_t diffraction = 1);
  ~RoomModel() override;
  RoomModel(const RoomModel&) = delete;

  // Empties the receiver points, reads the list (each entity through add)
  // and sorts it. The stream's diagnostics hear of materials without data.
  void read(ModelStream& in) override;
  // Every entity read passes through addEntity.
  void add(std::unique_ptr<Entity> entity) override { addEntity(std::move(entity)); }
  void addEntity(std::unique_ptr<Entity> entity);

  // Empties the receiver points and reads a whole model file (its top
  // keyword, then the list); false when the top keyword is wrong.
  bool load(std::istream& in, Diagnostics& diagnostics);

  // Stores a source at the first empty slot of the source list (growing it
  // to index × 3/2 + 1 slots when full) and returns the slot.
  std::uint32_t addSource(const Vector3& position, const Vector3& aim, double roll,
                          const std::string& name);
  // The source of a slot; none for an empty slot or an index beyond the list.
  const Source* source(std::uint32_t index) const;
  std::uint32_t sourceCount() const;
  std::uint32_t sourceCapacity() const { return static_cast<std::uint32_t>(sources_.size()); }

  // The receivers in model order, each as the ray from its position towards
  // where it faces; receiver i of the files is receivers()[i - 1].
  const std::vector<Ray>& receivers() const { return receivers_; }
  // The distance from the receiver to the nearest source (NotFound without
  // sources).
  double nearestSourceDistance(const Vector3& receiver) const;

  // Faces and walls given an index (the highest index given).
  std::uint16_t wallCount = 0;
  // The first obstructingCount entities of the list are the obstructing
  // faces and walls.
  std::uint16_t obstructingCount = 0;

 private:
  void classifyAndSort();
  bool separates(const Face& face) const;
  void warnMaterial(const Face& face) const;

  std::uint16_t diffraction_;
  std::vector<std::unique_ptr<Source>> sources_;
  // Slots are only ever filled, so the first empty one is never before the
  // last one filled: a model of many sources loads in linear time.
  std::size_t firstEmpty_ = 0;
  std::vector<Ray> receivers_;
  // While a model is read.
  Diagnostics* diagnostics_ = nullptr;
};

}  // namespace veltrox
