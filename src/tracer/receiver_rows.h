// The receivers' positions by component, and what one segment of a pyramid
// works out for every receiver at once before any of them is served: which
// side of the face the pyramid left it is on, the way to it from the
// segment's start, and which side of the face the pyramid is about to meet.
// Plain loops over arrays, which the compiler vectorises and in which no
// call or branch holds up the next receiver's roots and divisions. Every
// value has the bits of the expression the tracer would form for one
// receiver: the same operations in the same order.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "tracer/trace_context.h"

namespace veltrox {

class ReceiverRows {
 public:
  void assign(const std::vector<TraceReceiver>& receivers);

  // For a segment from `start` after a reflection in `left`, from a virtual
  // source on side `sourceSide` of it (-1 or 1; 0 before any reflection):
  // the side values, whether the receiver is on the other side of `left`
  // than the source (always before a reflection), and the way from the start
  // (its length and its component along left.normal). With `next`, also
  // whether the segment from the receiver to the start surely stays on one
  // side of the face ahead.
  void measure(const Plane& left, int sourceSide, const Vector3& start, const Plane* next);

  bool across(std::size_t r) const { return across_[r] != 0.0; }
  bool clearOfNext(std::size_t r) const { return clear_[r] != 0.0; }

  // Whether the segment from a point to the start surely stays on one side of
  // a plane, from the two side values, the segment's length and the size of
  // the coordinates that made them.
  static bool surelyOnOneSide(double pointSide, double startSide, double distance, double size) {
    // With both side values beyond this margin and of one sign, the segment
    // does not cross the plane, and the face test along it finds either a
    // negative distance or one beyond the segment's length however its
    // rounding falls. The margin holds the roundings of the side values (a
    // few units in the last place of the coordinates, `size`) and of the
    // distance along the segment: the direction's rounding (5e-16) over the
    // smallest slope the face test accepts (1e-6) moves it by 5e-10 of the
    // side value, the division and the length by a few units in the last
    // place of the distance. Without short cuts, for the vectorised loop.
    const double margin =
        1e-9 * (distance + std::fabs(pointSide) + std::fabs(startSide)) + 1e-14 * size + 1e-300;
    return ((pointSide > margin) & (startSide > margin)) |
           ((pointSide < -margin) & (startSide < -margin));
  }
  // After measure, for a pyramid of `share` that has come `pathLength` so
  // far: the rained share's distance r = max(distance, Tolerance), 1 / r,
  // its factor share × cos θ / (π r²), its whole path and the time that
  // takes at `soundSpeed`.
  void measureRain(double share, double pathLength, double soundSpeed);

  // P - start and length(P - start).
  Vector3 fromStart(std::size_t r) const { return {fromX_[r], fromY_[r], fromZ_[r]}; }
  double distance(std::size_t r) const { return distance_[r]; }
  double rainDistance(std::size_t r) const { return rainDistance_[r]; }
  double rainFactor(std::size_t r) const { return rainFactor_[r]; }
  double rainPath(std::size_t r) const { return rainPath_[r]; }
  double rainInverse(std::size_t r) const { return rainInverse_[r]; }
  double rainTime(std::size_t r) const { return rainTime_[r]; }
  // |x| + |y| + |z| of the receiver's position: the scale of the roundings
  // in its side values.
  double size1(std::size_t r) const { return size_[r]; }

 private:
  std::vector<double> x_, y_, z_, size_;
  // left.evaluate(P) and dot(left.normal, P - start), for the passes after.
  std::vector<double> leftSide_, fromX_, fromY_, fromZ_, distance_, facing_;
  std::vector<double> rainDistance_, rainFactor_, rainPath_, rainInverse_, rainTime_;
  // 1 or 0: doubles, so that the loops that set them stay of one width.
  std::vector<double> across_, clear_;
};

}  // namespace veltrox
