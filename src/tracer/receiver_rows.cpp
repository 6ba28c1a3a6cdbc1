#include "tracer/receiver_rows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrox {

void ReceiverRows::assign(const std::vector<TraceReceiver>& receivers) {
  const std::size_t n = receivers.size();
  for (std::vector<double>* v :
       {&x_, &y_, &z_, &size_, &leftSide_, &nextSide_, &fromX_, &fromY_, &fromZ_, &distance_,
        &facing_, &rainDistance_, &rainFactor_, &rainPath_})
    v->assign(n, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    x_[r] = receivers[r].position.x;
    y_[r] = receivers[r].position.y;
    z_[r] = receivers[r].position.z;
    size_[r] = std::fabs(x_[r]) + std::fabs(y_[r]) + std::fabs(z_[r]);
  }
}

void ReceiverRows::measure(const Plane& left, const Vector3& start, const Plane* next) {
  const std::size_t n = x_.size();
  const double* __restrict x = x_.data();
  const double* __restrict y = y_.data();
  const double* __restrict z = z_.data();
  const double nx = left.normal.x, ny = left.normal.y, nz = left.normal.z, nd = left.d;
  const double ox = start.x, oy = start.y, oz = start.z;
  double* __restrict side = leftSide_.data();
  double* __restrict fx = fromX_.data();
  double* __restrict fy = fromY_.data();
  double* __restrict fz = fromZ_.data();
  double* __restrict dist = distance_.data();
  double* __restrict facing = facing_.data();
  for (std::size_t r = 0; r < n; ++r) {
    side[r] = (nx * x[r] + ny * y[r] + nz * z[r]) + nd;
    const double dx = x[r] - ox, dy = y[r] - oy, dz = z[r] - oz;
    fx[r] = dx;
    fy[r] = dy;
    fz[r] = dz;
    dist[r] = std::sqrt(dx * dx + dy * dy + dz * dz);
    facing[r] = nx * dx + ny * dy + nz * dz;
  }
  if (!next) return;
  const double mx = next->normal.x, my = next->normal.y, mz = next->normal.z, md = next->d;
  double* __restrict ahead = nextSide_.data();
  for (std::size_t r = 0; r < n; ++r) ahead[r] = (mx * x[r] + my * y[r] + mz * z[r]) + md;
}

void ReceiverRows::measureRain(double share, double pathLength) {
  const std::size_t n = x_.size();
  const double* __restrict dist = distance_.data();
  const double* __restrict facing = facing_.data();
  double* __restrict rd = rainDistance_.data();
  double* __restrict factor = rainFactor_.data();
  double* __restrict path = rainPath_.data();
  for (std::size_t r = 0; r < n; ++r) {
    const double d = std::max(dist[r], Tolerance);
    const double cosine = std::fabs(facing[r]) / d;
    rd[r] = d;
    factor[r] = share * cosine / (std::numbers::pi * d * d);
    path[r] = pathLength + d;
  }
}

}  // namespace veltrox
