// Where the tracer delivers what reaches one receiver. The receivers of the
// results implement it; the tracer knows them only through it.
#pragma once

#include <cstdint>

#include "acoustics/band_spectrum.h"
#include "foundation/geometry.h"

namespace veltrox {

class HitSink {
 public:
  // Energy e arriving at t seconds after `order` reflections, travelling
  // along the unit direction `travel`. False when the receiver refuses it (a
  // second direct sound): then no hit record is written for it.
  virtual bool hit(const Spectrum& e, double t, std::uint16_t order, const Vector3& travel) = 0;
  // A hit at t follows soon: the receiver may fetch what it will change.
  virtual void prefetch(double /*t*/) const {}

 protected:
  ~HitSink() = default;
};

}  // namespace veltrox
