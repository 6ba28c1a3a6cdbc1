// A bounding-volume hierarchy over the slots of the traced surfaces, used as
// a conservative filter in front of the exact face test: it only decides
// which slots need testing, while every hit is still computed with the
// arithmetic of the scan over the list. Where a slot's prepared bounds decide
// its face test alone (a rectangle, neither a wall with members nor passed
// once), the hierarchy completes that test itself from its own copy of the
// plane and bounds; every other slot goes to the tracer's test.
//
// Two trees share one flat node array: one over the obstructing slots (the
// head of the list), one over the others, so that the screen queries of a
// receiver walk the screens only. The trees are built two-way over the
// surfaces' prepared bounds (the very boxes the point-in-surface test starts
// with), grown by a small margin, then folded into nodes of four children
// whose boxes are tested at once in single precision; subtrees of a few slots
// become leaves of their own. Single precision only
// proposes candidates: each box is rounded outwards and each step of its
// slab test rounds towards entering (see prepare), so no slot whose face the
// double-precision test would accept is ever skipped, and the outcome is
// that of the list scan whatever the float arithmetic does.
//
// Queries use a fixed stack and fixed result buffers and never allocate;
// when a buffer would overflow they report it, and the caller answers that
// query with the scan over the list instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "foundation/geometry.h"

namespace veltrox {

class TraceSurfaces;

struct SlotHit {
  std::uint32_t slot;
  std::int32_t polygon;
  double distance;
};

class SurfaceBvh {
 public:
  static constexpr int StackSize = 64;
  static constexpr int MaxHits = 64;
  // Hits kept beyond the nearest one so far; the tie chain of the co-hit
  // rule must end well inside it, or the query falls back.
  static constexpr double Window = 1e-3;
  // Below this many slots the scans over the list are quicker.
  static constexpr std::size_t MinSlots = 24;

  enum Tree { Obstructing = 0, Ordinary = 1 };

  SurfaceBvh() = default;
  explicit SurfaceBvh(const TraceSurfaces& surfaces) { build(surfaces); }
  void build(const TraceSurfaces& surfaces);

  // The four-way nodes the queries walk.
  std::size_t nodeCount() const { return wide_.size(); }
  int depth() const { return depth_; }

  // The slot tests take the distance t to the slot's plane, found here with
  // the very arithmetic of the tracer's face test (faceHit: parallel below
  // 1e-6, met in (1e-6, limit]), and complete the test there (faceHitAt):
  // they return a struct with `polygon`, negative for none, and `distance`.
  //
  // Every hit no farther than Window beyond the nearest, up to `limit`,
  // over both trees, in no particular order. Returns the number stored in
  // `out` (at most MaxHits), or -1 when they did not fit.
  template <class Test>
  int nearestHits(const Ray& ray, double limit, Test&& test, SlotHit* out) const;

  // Every hit of the slots of one tree along the ray up to `limit`.
  // Returns the number stored, or -1 when they did not fit.
  template <class Test>
  int segmentHits(Tree tree, const Ray& ray, double limit, Test&& test, SlotHit* out) const;

  // Whether any slot of the tree reports a hit up to `limit` that `accept`
  // takes; stops at the first.
  template <class Test, class Accept>
  bool anyHit(Tree tree, const Ray& ray, double limit, Test&& test, Accept&& accept) const;

 private:
  // The two-way tree of the build, one cache line a node.
  struct alignas(64) Node {
    // The lower corner, then the upper one.
    double box[2][3];
    // Leaf: the first entry of `order_` and the number of entries; inner
    // node: the second child (the first one follows the node) and 0.
    std::uint32_t index;
    std::uint32_t count;
    // The entries of `order_` under the node: the first one and the number.
    std::uint32_t firstEntry;
    std::uint32_t entries;
  };

  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = std::int32_t __attribute__((vector_size(16)));

  // A child is a four-way node (its index) or a leaf: LeafBit, the first
  // entry of `order_` times 8 and the number of entries (below 8).
  static constexpr std::uint32_t LeafBit = 1u << 31;
  static constexpr std::uint32_t NoTree = ~0u;
  // Each node visited leaves at most three children waiting, and no path
  // of the two-way build is longer than this (see buildNode).
  static constexpr int MaxDepth = 80;
  static constexpr int WideStackSize = 3 * MaxDepth + 1;

  // Four children, their boxes side by side for the four-wide slab test:
  // box[side][axis] holds the lower (side 0) or upper (1) bound of each.
  // An unused child has an empty box (lower +inf, upper -inf), which no ray
  // enters. Two cache lines.
  struct alignas(64) WideNode {
    Float4 box[2][3];
    std::uint32_t child[4];
  };

  // The plane of each entry of `order_`, copied from the surfaces' plane
  // arrays so that a leaf's planes are read in one run of memory.
  // With the prepared bounds of the slot's own surface: a point outside
  // them is in no member of the slot either, so the slot test would fail.
  struct LeafPlane {
    double x, y, z, d;
    BoundingBox bounds;
    std::uint32_t slot;
    // Where the bounds decide the face test alone (a rectangle that is no
    // wall with openings or members, and not passed once), the polygon every
    // point inside them is on; -1 where the tracer's test has to decide.
    std::int32_t polygon;
  };

  // The entry's hit at distance t inside its bounds: from the entry itself
  // where its bounds decide, from the tracer's test otherwise.
  template <class Test>
  static SlotHit entryHit(const LeafPlane& p, double t, Test& test) {
    SlotHit h{p.slot, p.polygon, t};
    if (h.polygon < 0) {
      const auto hit = test(p.slot, t);
      h.polygon = hit.polygon;
      h.distance = hit.distance;
    }
    return h;
  }

  // The distance to the plane of entry i, as faceHit finds it; false when
  // the plane is not met within (1e-6, limit] or is met outside the slot's
  // bounds (the point found as the face test finds it).
  bool planeDistance(std::uint32_t i, const Ray& ray, double limit, double& t) const {
    // Every condition is computed and the results combined without
    // branches: whether a plane is met inside its bounds follows no pattern,
    // and one mispredicted branch costs more than the whole test. A
    // parallel plane gives an infinite or undefined t here, which the test
    // of |g| rules out as faceHit's early return does.
    const LeafPlane& p = planes_[i];
    const double g = p.x * ray.direction.x + p.y * ray.direction.y + p.z * ray.direction.z;
    t = -((p.x * ray.origin.x + p.y * ray.origin.y + p.z * ray.origin.z) + p.d) / g;
    const Vector3 q = ray.origin + ray.direction * t;
    const BoundingBox& b = p.bounds;
    return (std::fabs(g) >= Tolerance) & (t > Tolerance) & (t <= limit) & (b.min.x <= q.x) &
           (q.x <= b.max.x) & (b.min.y <= q.y) & (q.y <= b.max.y) & (b.min.z <= q.z) &
           (q.z <= b.max.z);
  }

  // The ray in single precision, each value rounded the way that can only
  // lengthen the interval a box's slab test finds.
  struct RayData {
    // The origin rounded towards the near planes (up where the direction
    // is positive, down where negative) and towards the far planes.
    Float4 originNear[3], originFar[3];
    // The inverse direction shrunk and stretched by eight float half-ulps.
    Float4 inverseNear[3], inverseFar[3];
    // Where in a node the near and the far bounds of each slab lie: the
    // upper side holds the near one where the direction runs towards lower
    // values.
    std::uint32_t nearAt[3], farAt[3];
  };

  static RayData prepare(const Ray& ray);
  // The float at or below v, and at or above it.
  static float floatBelow(double v);
  static float floatAbove(double v);
  // The children of the node that the ray enters within [0, reach], as bits
  // 0 to 3, and in `t` the distances at which it enters each (at most the
  // exact ones).
  static int enter(const WideNode& node, const RayData& r, float reach, float* t);

  // The leaf's entries: the first one and the number.
  static std::uint32_t leafFirst(std::uint32_t child) { return (child & ~LeafBit) >> 3; }
  static std::uint32_t leafCount(std::uint32_t child) { return child & 7u; }

  std::uint32_t buildNode(std::vector<std::uint32_t>& items, std::uint32_t first,
                          std::uint32_t last, const std::vector<BoundingBox>& boxes,
                          const std::vector<Vector3>& centres, int depth);

  // The four-way node (or leaf) made of the two-way node `binary`.
  std::uint32_t fold(std::uint32_t binary);

  // The build's two-way nodes, emptied once folded.
  std::vector<Node> nodes_;
  std::vector<WideNode> wide_;
  // The build's slots in leaf order, emptied once copied into `planes_`.
  std::vector<std::uint32_t> order_;
  std::vector<LeafPlane> planes_;
  // The root of each tree as a child, NoTree for an empty tree.
  std::uint32_t roots_[2] = {NoTree, NoTree};
  int depth_ = 0;
};

inline float SurfaceBvh::floatBelow(double v) {
  // Moved down by more than the rounding to nearest can move it back up
  // (half a float ulp is at most 2^-24 of the value, or 2^-150 near zero),
  // and kept below the largest float, so that the result never exceeds v.
  const double lowered = v - (std::fabs(v) * (1.0 / 4194304.0) + 1e-38);
  return static_cast<float>(std::min(lowered, double(std::numeric_limits<float>::max())));
}

inline float SurfaceBvh::floatAbove(double v) {
  return -floatBelow(-v);
}

inline SurfaceBvh::RayData SurfaceBvh::prepare(const Ray& ray) {
  // Why the float test never loses a box the exact ray passes through: the
  // boxes are rounded outwards (fold). A slab's near distance is
  // (near plane - origin) / direction; with the origin rounded towards the
  // near plane the difference can only move towards entering earlier. The
  // direction rounded to float, its inverse, the subtraction and the
  // product each round to nearest, five relative errors of at most one
  // float half-ulp, which the inverse shrunk by eight of them more than
  // covers: the distance found is at most the exact one. The far distance
  // is bounded from above the same way. A negative far distance keeps the
  // sign of the exact one (the rounded difference of two floats is zero only
  // when they are equal), so a box behind the ray is behind it exactly. The
  // reach is rounded up.
  constexpr float Shrink = 1.0f - 1.0f / 2097152.0f, Stretch = 1.0f + 1.0f / 2097152.0f;
  RayData r;
  const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  Float4 direction = Float4{} + 1.0f;
  for (int a = 0; a < 3; ++a) {
    // A component this small moves the ray by less than 1e-21 over the
    // farthest reach: far inside the margin of every box, which the exact
    // test's hit points keep from its faces. It is replaced by a tiny
    // finite one, so that no infinity or 0 × infinity enters the slabs.
    direction[a] = static_cast<float>(std::fabs(d[a]) < 1e-30 ? std::copysign(1e-30, d[a]) : d[a]);
  }
  const Float4 inverse = (Float4{} + 1.0f) / direction;
  const Float4 inverseNear = inverse * Shrink, inverseFar = inverse * Stretch;
  Float4 up{}, down{};
  for (int a = 0; a < 3; ++a) {
    up[a] = floatAbove(o[a]);
    down[a] = floatBelow(o[a]);
  }
  // The sides are picked by masks, not branches: the signs of random
  // directions would be mispredicted half the time.
  const Int4 positive = inverse > 0;
  const Float4 originNear = positive ? up : down, originFar = positive ? down : up;
  for (int a = 0; a < 3; ++a) {
    // Each lane spread over a vector, written out: a function returning a
    // vector is refused by the 32-bit build, which has no SSE.
    r.originNear[a] = Float4{originNear[a], originNear[a], originNear[a], originNear[a]};
    r.originFar[a] = Float4{originFar[a], originFar[a], originFar[a], originFar[a]};
    r.inverseNear[a] = Float4{inverseNear[a], inverseNear[a], inverseNear[a], inverseNear[a]};
    r.inverseFar[a] = Float4{inverseFar[a], inverseFar[a], inverseFar[a], inverseFar[a]};
    // The upper side lies 3 vectors after the lower one.
    const std::uint32_t lower = a * sizeof(Float4), flip = 3 * sizeof(Float4) & ~positive[a];
    r.nearAt[a] = lower + flip;
    r.farAt[a] = lower + (3 * sizeof(Float4) - flip);
  }
  return r;
}

inline int SurfaceBvh::enter(const WideNode& node, const RayData& r, float reach, float* t) {
  const char* const bounds = reinterpret_cast<const char*>(node.box);
  Float4 near[3], far[3];
  for (int a = 0; a < 3; ++a) {
    std::memcpy(&near[a], bounds + r.nearAt[a], sizeof near[a]);
    std::memcpy(&far[a], bounds + r.farAt[a], sizeof far[a]);
  }
  const Float4 x0 = (near[0] - r.originNear[0]) * r.inverseNear[0];
  const Float4 x1 = (far[0] - r.originFar[0]) * r.inverseFar[0];
  const Float4 y0 = (near[1] - r.originNear[1]) * r.inverseNear[1];
  const Float4 y1 = (far[1] - r.originFar[1]) * r.inverseFar[1];
  const Float4 z0 = (near[2] - r.originNear[2]) * r.inverseNear[2];
  const Float4 z1 = (far[2] - r.originFar[2]) * r.inverseFar[2];
  const Float4 zero{};
  const Float4 limit = zero + reach;
  const Float4 xy0 = x0 > y0 ? x0 : y0, z00 = z0 > zero ? z0 : zero;
  const Float4 xy1 = x1 < y1 ? x1 : y1, z11 = z1 < limit ? z1 : limit;
  const Float4 t0 = xy0 > z00 ? xy0 : z00;
  const Float4 t1 = xy1 < z11 ? xy1 : z11;
  std::memcpy(t, &t0, sizeof t0);
#if defined(__SSE__)
  return _mm_movemask_ps(_mm_cmple_ps(t0, t1));
#else
  const Int4 in = t0 <= t1;
  return (in[0] & 1) | (in[1] & 2) | (in[2] & 4) | (in[3] & 8);
#endif
}

template <class Test>
int SurfaceBvh::nearestHits(const Ray& ray, double limit, Test&& test, SlotHit* out) const {
  const RayData r = prepare(ray);
  // Distances in the slab test are bounded conservatively already; the
  // slack only widens what is kept.
  constexpr double Slack = 1e-6;
  double nearest = NotFound;
  // How far boxes are still worth entering.
  float reach = floatAbove(std::min(limit, nearest + Window) + Slack);
  int count = 0;
  struct Entry {
    std::uint32_t child;
    float t;
  };
  Entry stack[WideStackSize];
  for (const std::uint32_t root : roots_) {
    if (root == NoTree) continue;
    int top = 0;
    // The current node goes down to its nearest child at once; the others
    // wait on the stack, the nearer ones on top.
    std::uint32_t current = root;
    for (;;) {
      bool descend = false;
      if (current & LeafBit) {
        const std::uint32_t first = leafFirst(current), last = first + leafCount(current);
        for (std::uint32_t i = first; i < last; ++i) {
          double d;
          if (!planeDistance(i, ray, limit, d) || d > nearest + Window) continue;
          const SlotHit hit = entryHit(planes_[i], d, test);
          if (hit.polygon < 0) continue;
          if (hit.distance < nearest) {
            nearest = hit.distance;
            reach = floatAbove(std::min(limit, nearest + Window) + Slack);
            // Drop what now lies beyond the window.
            int kept = 0;
            for (int k = 0; k < count; ++k)
              if (out[k].distance <= nearest + Window) out[kept++] = out[k];
            count = kept;
          }
          if (count == MaxHits) return -1;
          out[count++] = hit;
        }
      } else {
        const WideNode& node = wide_[current];
        float t[4];
        int mask = enter(node, r, reach, t);
        if (mask != 0) {
          // The nearest child goes on at once; the others wait.
          int nearer = __builtin_ctz(static_cast<unsigned>(mask));
          for (mask &= mask - 1; mask != 0; mask &= mask - 1) {
            const int c = __builtin_ctz(static_cast<unsigned>(mask));
            const bool closer = t[c] < t[nearer];
            const int waits = closer ? nearer : c;
            nearer = closer ? c : nearer;
            stack[top++] = {node.child[waits], t[waits]};
          }
          current = node.child[nearer];
          descend = true;
        }
      }
      if (descend) continue;
      // The next waiting node still within reach.
      while (top > 0 && stack[top - 1].t > reach) --top;
      if (top == 0) break;
      current = stack[--top].child;
    }
  }
  return count;
}

template <class Test>
int SurfaceBvh::segmentHits(Tree tree, const Ray& ray, double limit, Test&& test,
                            SlotHit* out) const {
  const std::uint32_t root = roots_[tree];
  if (root == NoTree) return 0;
  const RayData r = prepare(ray);
  const float reach = floatAbove(limit + 1e-6);
  int count = 0;
  std::uint32_t stack[WideStackSize];
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    const std::uint32_t child = stack[--top];
    if (child & LeafBit) {
      const std::uint32_t first = leafFirst(child), last = first + leafCount(child);
      for (std::uint32_t i = first; i < last; ++i) {
        double d;
        if (!planeDistance(i, ray, limit, d)) continue;
        const SlotHit hit = entryHit(planes_[i], d, test);
        if (hit.polygon < 0) continue;
        if (count == MaxHits) return -1;
        out[count++] = hit;
      }
      continue;
    }
    const WideNode& node = wide_[child];
    float t[4];
    for (int mask = enter(node, r, reach, t); mask != 0; mask &= mask - 1)
      stack[top++] = node.child[__builtin_ctz(static_cast<unsigned>(mask))];
  }
  return count;
}

template <class Test, class Accept>
bool SurfaceBvh::anyHit(Tree tree, const Ray& ray, double limit, Test&& test,
                        Accept&& accept) const {
  const std::uint32_t root = roots_[tree];
  if (root == NoTree) return false;
  const RayData r = prepare(ray);
  const float reach = floatAbove(limit + 1e-6);
  std::uint32_t stack[WideStackSize];
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    const std::uint32_t child = stack[--top];
    if (child & LeafBit) {
      const std::uint32_t first = leafFirst(child), last = first + leafCount(child);
      for (std::uint32_t i = first; i < last; ++i) {
        double d;
        if (!planeDistance(i, ray, limit, d)) continue;
        const SlotHit hit = entryHit(planes_[i], d, test);
        if (hit.polygon >= 0 && accept(hit)) return true;
      }
      continue;
    }
    const WideNode& node = wide_[child];
    float t[4];
    for (int mask = enter(node, r, reach, t); mask != 0; mask &= mask - 1)
      stack[top++] = node.child[__builtin_ctz(static_cast<unsigned>(mask))];
  }
  return false;
}

}  // namespace veltrox
