/*
 * Works out, for a whole list of receivers at a time, their distances and directions from a start
 * point, which side of two planes they lie on, and the figures of the rain sent to each. Every
 * quantity has an array of its own, indexed by receiver, so that the loops run over plain doubles.
 * The arrays get their length and the positions in assign, which must therefore come first;
 * measure fills in the geometry, and measureRain builds on the distances that the latest measure
 * left.
 */
#include "tracer/receiver_rows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrox {

namespace {

// The loops take their arrays as restricted parameters, the only form in
// which the compiler trusts that they do not overlap and vectorises them.
// They are inlined into the passes below, which the compiler vectorises for
// the processor's widest registers.
[[gnu::always_inline]] inline void measureWays(std::size_t n, const double* __restrict x,
                                               const double* __restrict y,
                                               const double* __restrict z, const Plane& left,
                                               const Vector3& start, double* __restrict side,
                                               double* __restrict fx, double* __restrict fy,
                                               double* __restrict fz, double* __restrict dist,
                                               double* __restrict facing) {
  const double nx = left.normal.x, ny = left.normal.y, nz = left.normal.z, nd = left.d;
  const double ox = start.x, oy = start.y, oz = start.z;
  for (std::size_t r = 0; r < n; ++r) {
    side[r] = (nx * x[r] + ny * y[r] + nz * z[r]) + nd;
    const double dx = x[r] - ox, dy = y[r] - oy, dz = z[r] - oz;
    fx[r] = dx;
    fy[r] = dy;
    fz[r] = dz;
    dist[r] = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Not yet divided by the distance: measureRainWays does that to get the cosine. The sign tells
    // whether the way from the start runs along the normal or against it.
    facing[r] = nx * dx + ny * dy + nz * dz;
  }
}

// The test sideOfPlane(P) × sourceSide < 0, which counts a NaN side as
// negative.
[[gnu::always_inline]] inline void measureAcross(std::size_t n, const double* __restrict side,
                                                 int sourceSide, double* __restrict across) {
  if (sourceSide == 0) {
    std::fill(across, across + n, 1.0);
    return;
  }
  // A side of exactly zero gives 0.0 in both branches. A NaN fails either comparison, so it gives
  // 1.0 for a positive source side and 0.0 for a negative one.
  if (sourceSide > 0)
    for (std::size_t r = 0; r < n; ++r) across[r] = side[r] >= 0.0 ? 0.0 : 1.0;
  else
    for (std::size_t r = 0; r < n; ++r) across[r] = side[r] > 0.0 ? 1.0 : 0.0;
}

[[gnu::always_inline]] inline void measureAhead(
    std::size_t n, const double* __restrict x, const double* __restrict y,
    const double* __restrict z, const double* __restrict size, const double* __restrict dist,
    const Plane& next, double startSide, double startSize, double* __restrict clear) {
  const double mx = next.normal.x, my = next.normal.y, mz = next.normal.z, md = next.d;
  for (std::size_t r = 0; r < n; ++r) {
    const double ahead = (mx * x[r] + my * y[r] + mz * z[r]) + md;
    clear[r] =
        ReceiverRows::surelyOnOneSide(ahead, startSide, dist[r], size[r] + startSize) ? 1.0 : 0.0;
  }
}

[[gnu::always_inline]] inline void measureRainWays(
    std::size_t n, const double* __restrict dist, const double* __restrict facing, double share,
    double pathLength, double soundSpeed, double* __restrict rd, double* __restrict factor,
    double* __restrict path, double* __restrict inverse, double* __restrict time) {
  for (std::size_t r = 0; r < n; ++r) {
    const double raw = dist[r];
    // A receiver at the start point has distance zero; the floor keeps the three divisions by d
    // finite, and its facing of zero then makes the factor zero.
    const double d = std::max(raw, Tolerance);
    const double cosine = std::fabs(facing[r]) / d;
    rd[r] = d;
    // Lambert's law over the squared distance. With share 1, distance 2 and facing -1 the cosine
    // is 0.5 and the factor 0.5 / 4π, about 0.04.
    factor[r] = share * cosine / (std::numbers::pi * d * d);
    path[r] = pathLength + d;
    inverse[r] = 1.0 / d;
    time[r] = path[r] / soundSpeed;
  }
}

// A pass over the receivers in two forms: four at a time with AVX2 where the
// processor has it, else two at a time. AVX2 alone, without FMA: no product
// is fused into a sum, so every value keeps the bits of the plain loop.
template <class Pass>
void passPlain(const Pass& pass) {
  pass();
}
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Only code inlined here is compiled for AVX2, hence the always_inline on the loops and the
// lambdas. On a processor without AVX2 the call could stop at an illegal instruction, so Wide must
// be checked first.
template <class Pass>
[[gnu::target("avx2")]] void passWide(const Pass& pass) {
  pass();
}
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// Set once at start-up. A pass run earlier, from another file's initialiser, would read false and
// take the plain form.
const bool Wide = hasAvx2();
template <class Pass>
void onReceivers(const Pass& pass) {
  if (Wide)
    passWide(pass);
  else
    passPlain(pass);
}
#else
template <class Pass>
void onReceivers(const Pass& pass) {
  passPlain(pass);
}
#endif

}  // namespace

void ReceiverRows::assign(const std::vector<TraceReceiver>& receivers) {
  const std::size_t n = receivers.size();
  for (std::vector<double>* v :
       {&x_, &y_, &z_, &size_, &leftSide_, &fromX_, &fromY_, &fromZ_, &distance_, &facing_,
        &rainDistance_, &rainFactor_, &rainPath_, &rainInverse_, &rainTime_, &across_, &clear_})
    v->assign(n, 0.0);
  // The positions are copied, so a receiver that moves later needs a new assign.
  for (std::size_t r = 0; r < n; ++r) {
    x_[r] = receivers[r].position.x;
    y_[r] = receivers[r].position.y;
    z_[r] = receivers[r].position.z;
    size_[r] = std::fabs(x_[r]) + std::fabs(y_[r]) + std::fabs(z_[r]);
  }
}

void ReceiverRows::measure(const Plane& left, int sourceSide, const Vector3& start,
                           const Plane* next) {
  const std::size_t n = x_.size();
  onReceivers([&]() __attribute__((always_inline)) {
    measureWays(n, x_.data(), y_.data(), z_.data(), left, start, leftSide_.data(), fromX_.data(),
                fromY_.data(), fromZ_.data(), distance_.data(), facing_.data());
    // Reads the sides that measureWays has just written, so it must follow it.
    measureAcross(n, leftSide_.data(), sourceSide, across_.data());
    // Without a next plane clear_ keeps its earlier contents, which then say nothing about this
    // step.
    if (!next) return;
    // The start's part of the magnitudes entering the plane sums: start (1, -2, 2) and offset -4
    // give 9, to which measureAhead adds each receiver's own size.
    const double startSize =
        std::fabs(start.x) + std::fabs(start.y) + std::fabs(start.z) + std::fabs(next->d);
    measureAhead(n, x_.data(), y_.data(), z_.data(), size_.data(), distance_.data(), *next,
                 next->evaluate(start), startSize, clear_.data());
  });
}

void ReceiverRows::measureRain(double share, double pathLength, double soundSpeed) {
  onReceivers([&]() __attribute__((always_inline)) {
    measureRainWays(x_.size(), distance_.data(), facing_.data(), share, pathLength, soundSpeed,
                    rainDistance_.data(), rainFactor_.data(), rainPath_.data(), rainInverse_.data(),
                    rainTime_.data());
  });
}

}  // namespace veltrox
