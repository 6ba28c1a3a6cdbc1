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

  enum Tree { Obstructing = 0, Ordinary = 1 };

  SurfaceBvh() = default;
  explicit SurfaceBvh(const TraceSurfaces& surfaces) { build(surfaces); }
  void build(const TraceSurfaces& surfaces);

  std::size_t nodeCount() const { return nodes_.size(); }
  int depth() const { return depth_; }

  // Every hit that `test(slot)` reports (a struct with `polygon`, negative
  // for none, and `distance`) no farther than Window beyond the nearest,
  // over both trees, in no particular order. Returns the number stored in
  // `out` (at most MaxHits), or -1 when they did not fit.
  template <class Test>
  int nearestHits(const Ray& ray, Test&& test, SlotHit* out) const;

  // Every hit of the slots of one tree along the ray up to `limit`.
  // Returns the number stored, or -1 when they did not fit.
  template <class Test>
  int segmentHits(Tree tree, const Ray& ray, double limit, Test&& test, SlotHit* out) const;

  // Whether any slot of the tree reports a hit up to `limit` that `accept`
  // takes; stops at the first.
  template <class Test, class Accept>
  bool anyHit(Tree tree, const Ray& ray, double limit, Test&& test, Accept&& accept) const;

 private:
  struct Node {
    double lo[3];
    double hi[3];
    // Leaf: the first entry of `order_` and the number of entries; inner
    // node: the second child (the first one follows the node) and 0.
    std::uint32_t index;
    std::uint32_t count;
  };

  struct RayData {
    double origin[3];
    double inverse[3];
    bool parallel[3];
  };

  static RayData prepare(const Ray& ray);
  // The interval of distances along the ray inside the node's box, clipped
  // to [0, limit]; false when empty.
  static bool enter(const Node& node, const RayData& r, double limit, double& tEnter);

  std::uint32_t buildNode(std::vector<std::uint32_t>& items, std::uint32_t first, std::uint32_t last,
                          const std::vector<BoundingBox>& boxes, const std::vector<Vector3>& centres, int depth);

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> order_;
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
    // A component this small moves the ray by far less than the boxes'
    // margin over any distance in a room: the ray is parallel to the slab.
    r.parallel[a] = std::fabs(d[a]) < 1e-200;
    r.inverse[a] = r.parallel[a] ? 0.0 : 1.0 / d[a];
  }
  return r;
}

inline bool SurfaceBvh::enter(const Node& node, const RayData& r, double limit, double& tEnter) {
  double t0 = 0.0, t1 = limit;
  for (int a = 0; a < 3; ++a) {
    if (r.parallel[a]) {
      if (r.origin[a] < node.lo[a] || r.origin[a] > node.hi[a]) return false;
      continue;
    }
    double near = (node.lo[a] - r.origin[a]) * r.inverse[a];
    double far = (node.hi[a] - r.origin[a]) * r.inverse[a];
    if (near > far) std::swap(near, far);
    if (near > t0) t0 = near;
    if (far < t1) t1 = far;
    if (t0 > t1) return false;
  }
  tEnter = t0;
  return true;
}

template <class Test>
int SurfaceBvh::nearestHits(const Ray& ray, Test&& test, SlotHit* out) const {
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
    if (!enter(nodes_[root], r, NotFound + Tolerance, t)) continue;
    stack[top++] = {static_cast<std::uint32_t>(root), t};
    while (top > 0) {
      const Entry e = stack[--top];
      if (e.t > nearest + Window + Slack) continue;
      const Node& node = nodes_[e.node];
      if (node.count > 0) {
        for (std::uint32_t i = node.index; i < node.index + node.count; ++i) {
          const std::uint32_t slot = order_[i];
          const auto hit = test(slot);
          if (hit.polygon < 0 || hit.distance > nearest + Window) continue;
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
        continue;
      }
      const std::uint32_t a = e.node + 1, b = node.index;
      const double limit = nearest + Window + Slack;
      double ta, tb;
      const bool ha = enter(nodes_[a], r, limit, ta);
      const bool hb = enter(nodes_[b], r, limit, tb);
      // The nearer child is popped first.
      if (ha && hb) {
        if (ta <= tb) {
          stack[top++] = {b, tb};
          stack[top++] = {a, ta};
        } else {
          stack[top++] = {a, ta};
          stack[top++] = {b, tb};
        }
      } else if (ha) {
        stack[top++] = {a, ta};
      } else if (hb) {
        stack[top++] = {b, tb};
      }
    }
  }
  return count;
}

template <class Test>
int SurfaceBvh::segmentHits(Tree tree, const Ray& ray, double limit, Test&& test, SlotHit* out) const {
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
        const std::uint32_t slot = order_[i];
        const auto hit = test(slot);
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
bool SurfaceBvh::anyHit(Tree tree, const Ray& ray, double limit, Test&& test, Accept&& accept) const {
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
        const auto hit = test(order_[i]);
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
