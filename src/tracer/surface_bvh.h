// A bounding-volume hierarchy over the slots of the traced surfaces, used as
// a conservative filter in front of the exact face test: it only decides
// which slots need testing, while every hit is still computed by the
// tracer's own test, with the same arithmetic as the scan over the list.
//
// Two trees share one flat node array: one over the obstructing slots (the
// head of the list), one over the others, so that the screen queries of a
// receiver walk the screens only. Node boxes are the surfaces' prepared
// bounds (the very boxes the point-in-surface test starts with), grown by a
// small margin so that rounding in the ray's arithmetic never loses a hit.
//
// Queries use a fixed stack and fixed result buffers and never allocate;
// when a buffer would overflow they report it, and the caller answers that
// query with the scan over the list instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

  std::size_t nodeCount() const { return nodes_.size(); }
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
  // One cache line each.
  struct alignas(64) Node {
    // The lower corner, then the upper one.
    double box[2][3];
    // Leaf: the first entry of `order_` and the number of entries; inner
    // node: the second child (the first one follows the node) and 0.
    std::uint32_t index;
    std::uint32_t count;
  };

  // The plane of each entry of `order_`, copied from the surfaces' plane
  // arrays so that a leaf's planes are read in one run of memory.
  // With the prepared bounds of the slot's own surface: a point outside
  // them is in no member of the slot either, so the slot test would fail.
  struct LeafPlane {
    double x, y, z, d;
    BoundingBox bounds;
  };

  // The distance to the plane of entry i, as faceHit finds it; false when
  // the plane is not met within (1e-6, limit] or is met outside the slot's
  // bounds (the point found as the face test finds it).
  bool planeDistance(std::uint32_t i, const Ray& ray, double limit, double& t) const {
    const LeafPlane& p = planes_[i];
    const double g = p.x * ray.direction.x + p.y * ray.direction.y + p.z * ray.direction.z;
    if (std::fabs(g) < Tolerance) return false;
    t = -((p.x * ray.origin.x + p.y * ray.origin.y + p.z * ray.origin.z) + p.d) / g;
    if (!(t > Tolerance && t <= limit)) return false;
    return contains(p.bounds, ray.origin + ray.direction * t);
  }

  struct RayData {
    double origin[3];
    double inverse[3];
    // Which corner of the box holds the near plane of each slab: 1 where
    // the direction runs towards lower values.
    int far[3];
  };

  static RayData prepare(const Ray& ray);
  // The interval of distances along the ray inside the node's box, clipped
  // to [0, limit]; false when empty.
  static bool enter(const Node& node, const RayData& r, double limit, double& tEnter);

  std::uint32_t buildNode(std::vector<std::uint32_t>& items, std::uint32_t first,
                          std::uint32_t last, const std::vector<BoundingBox>& boxes,
                          const std::vector<Vector3>& centres, int depth);

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> order_;
  std::vector<LeafPlane> planes_;
  // The root of each tree, -1 for an empty tree.
  std::int64_t roots_[2] = {-1, -1};
  int depth_ = 0;
};

inline SurfaceBvh::RayData SurfaceBvh::prepare(const Ray& ray) {
  RayData r;
  const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  for (int a = 0; a < 3; ++a) {
    r.origin[a] = o[a];
    // A component this small moves the ray by nothing over any distance in
    // a room: it is replaced by a tiny finite one, so that the slab test
    // needs no case of its own (no infinity, no 0 × infinity) and still
    // finds the ray inside the slab exactly when its origin is.
    const double c = std::fabs(d[a]) < 1e-200 ? std::copysign(1e-200, d[a]) : d[a];
    r.inverse[a] = 1.0 / c;
    r.far[a] = r.inverse[a] < 0 ? 1 : 0;
  }
  return r;
}

inline bool SurfaceBvh::enter(const Node& node, const RayData& r, double limit, double& tEnter) {
  // Branch-free: the near and far planes of each slab chosen by the sign of
  // the direction.
  const double x0 = (node.box[r.far[0]][0] - r.origin[0]) * r.inverse[0];
  const double x1 = (node.box[1 - r.far[0]][0] - r.origin[0]) * r.inverse[0];
  const double y0 = (node.box[r.far[1]][1] - r.origin[1]) * r.inverse[1];
  const double y1 = (node.box[1 - r.far[1]][1] - r.origin[1]) * r.inverse[1];
  const double z0 = (node.box[r.far[2]][2] - r.origin[2]) * r.inverse[2];
  const double z1 = (node.box[1 - r.far[2]][2] - r.origin[2]) * r.inverse[2];
  const double t0 = std::max(std::max(x0, y0), std::max(z0, 0.0));
  const double t1 = std::min(std::min(x1, y1), std::min(z1, limit));
  tEnter = t0;
  return t0 <= t1;
}

template <class Test>
int SurfaceBvh::nearestHits(const Ray& ray, double limit, Test&& test, SlotHit* out) const {
  const RayData r = prepare(ray);
  // Distances in a box's slab test carry rounding of a few ulps; the slack
  // keeps the pruning conservative.
  constexpr double Slack = 1e-6;
  double nearest = NotFound;
  int count = 0;
  struct Entry {
    std::uint32_t node;
    double t;
  };
  Entry stack[StackSize];
  for (const std::int64_t root : roots_) {
    if (root < 0) continue;
    int top = 0;
    double t;
    if (!enter(nodes_[root], r, limit + Slack, t)) continue;
    // The current node goes down to its nearer child at once; the farther
    // one waits on the stack.
    std::uint32_t current = static_cast<std::uint32_t>(root);
    for (;;) {
      const Node& node = nodes_[current];
      bool descend = false;
      if (node.count > 0) {
        for (std::uint32_t i = node.index; i < node.index + node.count; ++i) {
          double d;
          if (!planeDistance(i, ray, limit, d) || d > nearest + Window) continue;
          const std::uint32_t slot = order_[i];
          const auto hit = test(slot, d);
          if (hit.polygon < 0) continue;
          if (hit.distance < nearest) {
            nearest = hit.distance;
            // Drop what now lies beyond the window.
            int kept = 0;
            for (int k = 0; k < count; ++k)
              if (out[k].distance <= nearest + Window) out[kept++] = out[k];
            count = kept;
          }
          if (count == MaxHits) return -1;
          out[count++] = {slot, hit.polygon, hit.distance};
        }
      } else {
        const std::uint32_t a = current + 1, b = node.index;
        const double reach = std::min(limit, nearest + Window) + Slack;
        double ta, tb;
        const bool ha = enter(nodes_[a], r, reach, ta);
        const bool hb = enter(nodes_[b], r, reach, tb);
        if (ha && hb) {
          if (ta <= tb) {
            stack[top++] = {b, tb};
            current = a;
          } else {
            stack[top++] = {a, ta};
            current = b;
          }
          descend = true;
        } else if (ha || hb) {
          current = ha ? a : b;
          descend = true;
        }
      }
      if (descend) continue;
      // The next waiting node still within reach.
      while (top > 0 && stack[top - 1].t > nearest + Window + Slack) --top;
      if (top == 0) break;
      current = stack[--top].node;
    }
  }
  return count;
}

template <class Test>
int SurfaceBvh::segmentHits(Tree tree, const Ray& ray, double limit, Test&& test,
                            SlotHit* out) const {
  const std::int64_t root = roots_[tree];
  if (root < 0) return 0;
  const RayData r = prepare(ray);
  const double range = limit + 1e-6;
  int count = 0;
  std::uint32_t stack[StackSize];
  int top = 0;
  stack[top++] = static_cast<std::uint32_t>(root);
  while (top > 0) {
    const std::uint32_t index = stack[--top];
    const Node& node = nodes_[index];
    double t;
    if (!enter(node, r, range, t)) continue;
    if (node.count > 0) {
      for (std::uint32_t i = node.index; i < node.index + node.count; ++i) {
        double d;
        if (!planeDistance(i, ray, limit, d)) continue;
        const std::uint32_t slot = order_[i];
        const auto hit = test(slot, d);
        if (hit.polygon < 0) continue;
        if (count == MaxHits) return -1;
        out[count++] = {slot, hit.polygon, hit.distance};
      }
      continue;
    }
    stack[top++] = node.index;
    stack[top++] = index + 1;
  }
  return count;
}

template <class Test, class Accept>
bool SurfaceBvh::anyHit(Tree tree, const Ray& ray, double limit, Test&& test,
                        Accept&& accept) const {
  const std::int64_t root = roots_[tree];
  if (root < 0) return false;
  const RayData r = prepare(ray);
  const double range = limit + 1e-6;
  std::uint32_t stack[StackSize];
  int top = 0;
  stack[top++] = static_cast<std::uint32_t>(root);
  while (top > 0) {
    const std::uint32_t index = stack[--top];
    const Node& node = nodes_[index];
    double t;
    if (!enter(node, r, range, t)) continue;
    if (node.count > 0) {
      for (std::uint32_t i = node.index; i < node.index + node.count; ++i) {
        double d;
        if (!planeDistance(i, ray, limit, d)) continue;
        const auto hit = test(order_[i], d);
        if (hit.polygon >= 0 && accept(hit)) return true;
      }
      continue;
    }
    stack[top++] = node.index;
    stack[top++] = index + 1;
  }
  return false;
}

}  // namespace veltrox
