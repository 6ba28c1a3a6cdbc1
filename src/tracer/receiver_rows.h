// The receivers' positions by component, and what one segment of a pyramid
// works out for every receiver at once before any of them is served: which
// side of the face the pyramid left it is on, the way to it from the
// segment's start, and which side of the face the pyramid is about to meet.
// Plain loops over arrays, which the compiler vectorises and in which no
// call or branch holds up the next receiver's roots and divisions. Every
// value has the bits of the expression the tracer would form for one
// receiver: the same operations in the same order.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "tracer/trace_context.h"

namespace veltrox {

class ReceiverRows {
 public:
  void assign(const std::vector<TraceReceiver>& receivers);
  std::size_t size() const { return x_.size(); }

  // For a segment from `start` after a reflection in `left`: the side values
  // and the way from the start (its length and its component along
  // left.normal). With `next`, also the side values of the face ahead.
  void measure(const Plane& left, const Vector3& start, const Plane* next);
  // After measure, for a pyramid of `share` that has come `pathLength` so
  // far: the rained share's distance max(distance, Tolerance), its factor
  // share × cos θ / (π r²) and its whole path.
  void measureRain(double share, double pathLength);

  // left.evaluate(P): dot(left.normal, P) + left.d.
  double leftSide(std::size_t r) const { return leftSide_[r]; }
  // next->evaluate(P).
  double nextSide(std::size_t r) const { return nextSide_[r]; }
  // P - start and length(P - start).
  Vector3 fromStart(std::size_t r) const { return {fromX_[r], fromY_[r], fromZ_[r]}; }
  double distance(std::size_t r) const { return distance_[r]; }
  // dot(left.normal, P - start).
  double facing(std::size_t r) const { return facing_[r]; }
  double rainDistance(std::size_t r) const { return rainDistance_[r]; }
  double rainFactor(std::size_t r) const { return rainFactor_[r]; }
  double rainPath(std::size_t r) const { return rainPath_[r]; }
  // |x| + |y| + |z| of the receiver's position: the scale of the roundings
  // in its side values.
  double size1(std::size_t r) const { return size_[r]; }

 private:
  std::vector<double> x_, y_, z_, size_;
  std::vector<double> leftSide_, nextSide_, fromX_, fromY_, fromZ_, distance_, facing_;
  std::vector<double> rainDistance_, rainFactor_, rainPath_;
};

}  // namespace veltrox
