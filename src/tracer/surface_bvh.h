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
// (eight where the processor tests eight floats at once) whose boxes are
// tested together in single precision; subtrees of a few slots become leaves
// of their own. Single precision only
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

// Eight-lane nodes need the 256-bit float instructions, chosen at run time;
// only the 64-bit x86 builds compile them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTROX_EIGHT_LANES 1
#include <immintrin.h>
#define VELTROX_EIGHT_LANE_CODE __attribute__((target("avx")))
#define VELTROX_EIGHT_LANE_WALK __attribute__((target("avx"), flatten))
#else
#define VELTROX_EIGHT_LANES 0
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

  // The children of a node the processor tests quickest: 8 where it has the
  // 256-bit float instructions and the build compiles them, 4 otherwise.
  static int widestNodes();

  SurfaceBvh() = default;
  // `width` 4 or 8 children a node; 8 is taken for 4 where the processor
  // cannot walk it.
  explicit SurfaceBvh(const TraceSurfaces& surfaces, int width = widestNodes()) {
    build(surfaces, width);
  }
  void build(const TraceSurfaces& surfaces, int width = widestNodes());

  // The wide nodes the queries walk, and the children each has.
  std::size_t nodeCount() const { return width_ == 8 ? wide8_.size() : wide4_.size(); }
  int width() const { return width_; }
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
  int nearestHits(const Ray& ray, double limit, Test&& test, SlotHit* out) const {
#if VELTROX_EIGHT_LANES
    if (width_ == 8) return nearestHitsEight(ray, limit, test, out);
#endif
    return walkNearest<Four>(ray, limit, test, out);
  }

  // Every hit of the slots of one tree along the ray up to `limit`.
  // Returns the number stored, or -1 when they did not fit.
  template <class Test>
  int segmentHits(Tree tree, const Ray& ray, double limit, Test&& test, SlotHit* out) const {
    int count = 0;
    auto keep = [&](const SlotHit& hit) {
      if (count == MaxHits) {
        count = -1;
        return true;
      }
      out[count++] = hit;
      return false;
    };
    walkTree(tree, ray, limit, test, keep);
    return count;
  }

  // Whether any slot of the tree reports a hit up to `limit` that `accept`
  // takes; stops at the first.
  template <class Test, class Accept>
  bool anyHit(Tree tree, const Ray& ray, double limit, Test&& test, Accept&& accept) const {
    return walkTree(tree, ray, limit, test, accept);
  }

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

  // A child is a wide node (its index) or a leaf: LeafBit, the first entry
  // of `order_` times 8 and the number of entries (below 8).
  static constexpr std::uint32_t LeafBit = 1u << 31;
  static constexpr std::uint32_t NoTree = ~0u;
  // No path of the two-way build is longer than this (see buildNode), and
  // each wide node visited leaves at most all its children but one waiting.
  static constexpr int MaxDepth = 80;

  // W children, their boxes side by side for the W-wide slab test:
  // box[side][axis] holds the lower (side 0) or upper (1) bound of each.
  // An unused child has an empty box (lower +inf, upper -inf), which no ray
  // enters. Two cache lines at four children, four at eight.
  template <int W>
  struct alignas(64) WideNode {
    float box[2][3][W];
    std::uint32_t child[W];
    // The children that are nodes come first, and lie side by side from
    // firstChild on.
    std::uint32_t firstChild;
    std::uint32_t innerChildren;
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
    float originNear[3], originFar[3];
    // The inverse direction shrunk and stretched by eight float half-ulps.
    float inverseNear[3], inverseFar[3];
    // Which row of a node's bounds holds the near and the far bound of each
    // slab (rows 0 to 2 the lower bounds, 3 to 5 the upper): the upper one
    // is the near one where the direction runs towards lower values.
    std::uint32_t nearRow[3], farRow[3];
  };

  static RayData prepare(const Ray& ray);
  // The float at or below v, and at or above it.
  static float floatBelow(double v);
  static float floatAbove(double v);

  // The four-wide slab test. `enter` gives the children of the node that
  // the ray enters within [0, reach], as bits, and in `t` the distances at
  // which it enters each (at most the exact ones).
  struct Four {
    static constexpr int Width = 4;
    using Node = WideNode<4>;
    struct Slabs {
      Float4 originNear[3], originFar[3], inverseNear[3], inverseFar[3];
      // Where in a node the near and the far bounds of each slab start.
      std::uint32_t nearAt[3], farAt[3];
      explicit Slabs(const RayData& r);
    };
    static const Node* nodes(const SurfaceBvh& bvh) { return bvh.wide4_.data(); }
    static int enter(const Node& node, const Slabs& s, float reach, float* t);
  };
#if VELTROX_EIGHT_LANES
  // The same test, eight children at a time.
  struct Eight {
    static constexpr int Width = 8;
    using Node = WideNode<8>;
    struct Slabs {
      __m256 originNear[3], originFar[3], inverseNear[3], inverseFar[3];
      std::uint32_t nearAt[3], farAt[3];
      VELTROX_EIGHT_LANE_CODE explicit Slabs(const RayData& r);
    };
    static const Node* nodes(const SurfaceBvh& bvh) { return bvh.wide8_.data(); }
    VELTROX_EIGHT_LANE_CODE static int enter(const Node& node, const Slabs& s, float reach,
                                             float* t);
  };

  template <class Test>
  VELTROX_EIGHT_LANE_WALK int nearestHitsEight(const Ray& ray, double limit, Test& test,
                                               SlotHit* out) const {
    return walkNearest<Eight>(ray, limit, test, out);
  }
  template <class Test, class Visit>
  VELTROX_EIGHT_LANE_WALK bool walkTreeEight(Tree tree, const Ray& ray, double limit, Test& test,
                                             Visit& visit) const {
    return walkAll<Eight>(tree, ray, limit, test, visit);
  }
#endif

  // The traversals behind the queries, for either width.
  template <class L, class Test>
  int walkNearest(const Ray& ray, double limit, Test& test, SlotHit* out) const;
  // The hits of a leaf's entries added to the `count` in `out` that lie
  // within Window of the nearest, `nearest` brought down to the nearest
  // found; false when they did not fit.
  template <class Test>
  bool leafNearest(std::uint32_t leaf, const Ray& ray, double limit, Test& test, SlotHit* out,
                   int& count, double& nearest) const;
  // Calls `visit` with every hit of the tree's slots up to `limit` until it
  // returns true; returns whether it did.
  template <class L, class Test, class Visit>
  bool walkAll(Tree tree, const Ray& ray, double limit, Test& test, Visit& visit) const;
  template <class Test, class Visit>
  bool walkTree(Tree tree, const Ray& ray, double limit, Test& test, Visit& visit) const {
#if VELTROX_EIGHT_LANES
    if (width_ == 8) return walkTreeEight(tree, ray, limit, test, visit);
#endif
    return walkAll<Four>(tree, ray, limit, test, visit);
  }

  // The leaf's entries: the first one and the number.
  static std::uint32_t leafFirst(std::uint32_t child) {
    return (child & ~LeafBit) >> 3;
  }
  static std::uint32_t leafCount(std::uint32_t child) {
    return child & 7u;
  }

  std::uint32_t buildNode(std::vector<std::uint32_t>& items, std::uint32_t first,
                          std::uint32_t last, const std::vector<BoundingBox>& boxes,
                          const std::vector<Vector3>& centres, int depth);

  // The planes and bounds of the slots in leaf order, from `order_`, which
  // is emptied.
  void copyPlanes(const TraceSurfaces& surfaces);
  // The children of the two-way node `binary` a wide node takes, at most
  // `width`, into `children`; returns their number.
  int openChildren(std::uint32_t binary, int width, std::uint32_t* children) const;
  // Whether the two-way node `binary` becomes a leaf child, and the child.
  bool foldsToLeaf(std::uint32_t binary) const;
  std::uint32_t leafOf(std::uint32_t binary) const;
  // The wide node (or leaf) made of the two-way node `binary`.
  template <int W>
  std::uint32_t fold(std::uint32_t binary, std::vector<WideNode<W>>& wide);
  // The wide node made of `binary` written at `at`, its children after the
  // end of the array.
  template <int W>
  void foldInto(std::uint32_t binary, std::vector<WideNode<W>>& wide, std::uint32_t at);

  // The build's two-way nodes, emptied once folded.
  std::vector<Node> nodes_;
  // The wide nodes of the width built; the other array stays empty.
  std::vector<WideNode<4>> wide4_;
  std::vector<WideNode<8>> wide8_;
  // The build's slots in leaf order, emptied once copied into `planes_`.
  std::vector<std::uint32_t> order_;
  std::vector<LeafPlane> planes_;
  // The root of each tree as a child, NoTree for an empty tree.
  std::uint32_t roots_[2] = {NoTree, NoTree};
  int width_ = 4;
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
    r.originNear[a] = originNear[a];
    r.originFar[a] = originFar[a];
    r.inverseNear[a] = inverseNear[a];
    r.inverseFar[a] = inverseFar[a];
    const std::uint32_t flip = 3u & ~static_cast<std::uint32_t>(positive[a]);
    r.nearRow[a] = a + flip;
    r.farRow[a] = a + (3 - flip);
  }
  return r;
}

inline SurfaceBvh::Four::Slabs::Slabs(const RayData& r) : nearAt{}, farAt{} {
  for (int a = 0; a < 3; ++a) {
    // Each lane spread over a vector, written out: a function returning a
    // vector is refused by the 32-bit build, which has no SSE.
    const float on = r.originNear[a], of = r.originFar[a], in = r.inverseNear[a],
                inf = r.inverseFar[a];
    originNear[a] = Float4{on, on, on, on};
    originFar[a] = Float4{of, of, of, of};
    inverseNear[a] = Float4{in, in, in, in};
    inverseFar[a] = Float4{inf, inf, inf, inf};
    nearAt[a] = r.nearRow[a] * Width;
    farAt[a] = r.farRow[a] * Width;
  }
}

inline int SurfaceBvh::Four::enter(const Node& node, const Slabs& s, float reach, float* t) {
  const float* const bounds = &node.box[0][0][0];
  Float4 near[3], far[3];
  for (int a = 0; a < 3; ++a) {
    std::memcpy(&near[a], bounds + s.nearAt[a], sizeof near[a]);
    std::memcpy(&far[a], bounds + s.farAt[a], sizeof far[a]);
  }
  const Float4 x0 = (near[0] - s.originNear[0]) * s.inverseNear[0];
  const Float4 x1 = (far[0] - s.originFar[0]) * s.inverseFar[0];
  const Float4 y0 = (near[1] - s.originNear[1]) * s.inverseNear[1];
  const Float4 y1 = (far[1] - s.originFar[1]) * s.inverseFar[1];
  const Float4 z0 = (near[2] - s.originNear[2]) * s.inverseNear[2];
  const Float4 z1 = (far[2] - s.originFar[2]) * s.inverseFar[2];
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

#if VELTROX_EIGHT_LANES
inline SurfaceBvh::Eight::Slabs::Slabs(const RayData& r) : nearAt{}, farAt{} {
  for (int a = 0; a < 3; ++a) {
    originNear[a] = _mm256_set1_ps(r.originNear[a]);
    originFar[a] = _mm256_set1_ps(r.originFar[a]);
    inverseNear[a] = _mm256_set1_ps(r.inverseNear[a]);
    inverseFar[a] = _mm256_set1_ps(r.inverseFar[a]);
    nearAt[a] = r.nearRow[a] * Width;
    farAt[a] = r.farRow[a] * Width;
  }
}

// The four-wide test on eight children: the same roundings, the maxima and
// minima taken in another order.
inline int SurfaceBvh::Eight::enter(const Node& node, const Slabs& s, float reach, float* t) {
  const float* const bounds = &node.box[0][0][0];
  __m256 t0 = _mm256_setzero_ps();
  __m256 t1 = _mm256_set1_ps(reach);
  for (int a = 0; a < 3; ++a) {
    const __m256 near = _mm256_load_ps(bounds + s.nearAt[a]);
    const __m256 far = _mm256_load_ps(bounds + s.farAt[a]);
    t0 = _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(near, s.originNear[a]), s.inverseNear[a]), t0);
    t1 = _mm256_min_ps(_mm256_mul_ps(_mm256_sub_ps(far, s.originFar[a]), s.inverseFar[a]), t1);
  }
  _mm256_storeu_ps(t, t0);
  return _mm256_movemask_ps(_mm256_cmp_ps(t0, t1, _CMP_LE_OQ));
}
#endif

template <class Test>
bool SurfaceBvh::leafNearest(std::uint32_t leaf, const Ray& ray, double limit, Test& test,
                             SlotHit* out, int& count, double& nearest) const {
  const std::uint32_t first = leafFirst(leaf), last = first + leafCount(leaf);
  for (std::uint32_t i = first; i < last; ++i) {
    double d;
    if (!planeDistance(i, ray, limit, d) || d > nearest + Window) continue;
    const SlotHit hit = entryHit(planes_[i], d, test);
    if (hit.polygon < 0) continue;
    if (hit.distance < nearest) {
      nearest = hit.distance;
      // Drop what now lies beyond the window.
      int kept = 0;
      for (int k = 0; k < count; ++k)
        if (out[k].distance <= nearest + Window) out[kept++] = out[k];
      count = kept;
    }
    if (count == MaxHits) return false;
    out[count++] = hit;
  }
  return true;
}

template <class L, class Test>
int SurfaceBvh::walkNearest(const Ray& ray, double limit, Test& test, SlotHit* out) const {
  const typename L::Slabs slabs(prepare(ray));
  const typename L::Node* const wide = L::nodes(*this);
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
  Entry stack[(L::Width - 1) * MaxDepth + 1];
  for (const std::uint32_t root : roots_) {
    if (root == NoTree) continue;
    int top = 0;
    // The current node goes down to its nearest child at once; the others
    // wait on the stack.
    std::uint32_t current = root;
    for (;;) {
      bool descend = false;
      if (current & LeafBit) {
        const double before = nearest;
        if (!leafNearest(current, ray, limit, test, out, count, nearest)) return -1;
        if (nearest != before) reach = floatAbove(std::min(limit, nearest + Window) + Slack);
      } else {
        const typename L::Node& node = wide[current];
        float t[L::Width];
        int mask = L::enter(node, slabs, reach, t);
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
          // A node child's index is known without waiting for a load.
          if (nearer < static_cast<int>(node.innerChildren))
            current = node.firstChild + nearer;
          else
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

template <class L, class Test, class Visit>
bool SurfaceBvh::walkAll(Tree tree, const Ray& ray, double limit, Test& test, Visit& visit) const {
  const std::uint32_t root = roots_[tree];
  if (root == NoTree) return false;
  const typename L::Slabs slabs(prepare(ray));
  const typename L::Node* const wide = L::nodes(*this);
  const float reach = floatAbove(limit + 1e-6);
  std::uint32_t stack[(L::Width - 1) * MaxDepth + 1];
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
        if (hit.polygon >= 0 && visit(hit)) return true;
      }
      continue;
    }
    const typename L::Node& node = wide[child];
    float t[L::Width];
    for (int mask = L::enter(node, slabs, reach, t); mask != 0; mask &= mask - 1)
      stack[top++] = node.child[__builtin_ctz(static_cast<unsigned>(mask))];
  }
  return false;
}

}  // namespace veltrox
