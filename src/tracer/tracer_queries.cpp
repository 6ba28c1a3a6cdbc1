// The nearest-face scan and the blocker count answered through the surface
// hierarchy, with exactly the outcome of the scans over the list.
//
// The hierarchy only picks the slots worth testing; each hit is found with
// the same test and arithmetic as the list scans (faceHit's plane distance,
// then faceHitAt). What depends on
// the order of the list is then replayed in that order:
// - nearest faces: the co-hit rule keeps the faces met within 1e-6 of the
//   nearest so far, so its outcome depends on the order in which the hits
//   come. It only ever depends on the chain of hits, from the nearest one,
//   each within 2e-6 of the next: a hit beyond a larger gap is either never
//   taken or replaced by a nearer one with everything taken before it. That
//   chain is replayed in list order with the rule itself.
// - blockers: the hits are sorted by list position and entered as the list
//   scan enters them; with `all`, the first ordinary face or the second
//   screen ends the count, and every ordinary slot comes after the screens.
// Whenever a fixed buffer would overflow, the query is answered by the scan
// over the list instead.
//
// The scans over the list stay selectable: VELTROX_SCAN=literal in the
// environment when a tracer is made (or setLiteralScan) uses them alone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tracer/tracer.h"

namespace veltrox {
namespace {

// Small arrays: insertion sorts without allocation.
template <class Less>
void sortHits(SlotHit* hits, int n, Less less) {
  for (int i = 1; i < n; ++i) {
    const SlotHit h = hits[i];
    int j = i;
    for (; j > 0 && less(h, hits[j - 1]); --j) hits[j] = hits[j - 1];
    hits[j] = h;
  }
}

bool bySlot(const SlotHit& a, const SlotHit& b) {
  return a.slot < b.slot;
}
bool byDistance(const SlotHit& a, const SlotHit& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.slot < b.slot);
}

}  // namespace

bool Tracer::literalScanFromEnvironment() {
  const char* value = std::getenv("VELTROX_SCAN");
  return value && std::strcmp(value, "literal") == 0;
}

void Tracer::setLiteralScan(bool literal) {
  // A small room is scanned over the list either way: the same results, in
  // less time than the hierarchy's overhead.
  literalScan_ = literal || surfaces_.slots.size() < SurfaceBvh::MinSlots;
  if (!literalScan_ && !bvh_) {
    ownBvh_.build(surfaces_);
    bvh_ = &ownBvh_;
  }
}

int Tracer::nearestFaces(const Ray& ray, bool skipPassOnce) {
  pyramid_.ray = ray;
  best_ = NotFound;
  coHitCount_ = 0;
  scanFaces(skipPassOnce);
  return coHitCount_;
}

bool Tracer::scanNearest(bool skipPassOnce) {
  const Ray& ray = pyramid_.ray;
  // The list scan takes every plane met up to the nearest so far plus 1e-6,
  // the first time up to 1e9 plus 1e-6.
  const double limit = best_ + Tolerance;
  SlotHit hits[SurfaceBvh::MaxHits];
  const int n = bvh_->nearestHits(
      ray, limit, [&](std::uint32_t s, double t) { return faceHitAt(ray, s, t, skipPassOnce); },
      hits);
  if (n < 0) return false;
  if (n == 0) return true;
  sortHits(hits, n, byDistance);
  constexpr double Gap = 2 * Tolerance;
  int chain = 1;
  double end = hits[0].distance;
  while (chain < n && hits[chain].distance - end <= Gap) end = hits[chain++].distance;
  // Without a gap inside the buffer, the hits beyond its window could still
  // continue the chain.
  if (chain == n && !(hits[0].distance + SurfaceBvh::Window - end > 2 * Gap)) return false;
  sortHits(hits, chain, bySlot);
  for (int i = 0; i < chain; ++i) {
    const double t = hits[i].distance;
    // The rule of the list scan, on the chain in list order.
    if (!(t > Tolerance && t <= best_ + Tolerance)) continue;
    if (std::fabs(t - best_) > Tolerance) {
      coHits_[0] = hits[i].polygon;
      coHitCount_ = 1;
      best_ = t;
      hitPoint_ = ray.origin + ray.direction * t;
    } else if (coHitCount_ < MaxCoHits) {
      coHits_[coHitCount_++] = hits[i].polygon;
    }
  }
  return true;
}

int Tracer::countBlockersThroughHierarchy(const Vector3& a, const Vector3& b, bool all,
                                          HitList& list, std::int32_t exclude) const {
  const std::uint32_t n =
      all ? static_cast<std::uint32_t>(surfaces_.slots.size()) : surfaces_.obstructingSlots;
  const double limit = length(a - b);
  if (n == 0 || limit < Tolerance) return 0;
  const Ray ray = Ray::between(b, a);
  // As the list scan: neither end of the segment counts as a crossing.
  const double reach = limit - Tolerance;
  auto test = [&](std::uint32_t s, double t) { return faceHitAt(ray, s, t, false); };
  SlotHit hits[SurfaceBvh::MaxHits];
  int found = bvh_->segmentHits(SurfaceBvh::Obstructing, ray, reach, test, hits);
  if (found < 0) return BlockersUnanswered;
  int kept = 0;
  for (int i = 0; i < found; ++i)
    if (hits[i].polygon != exclude) hits[kept++] = hits[i];
  sortHits(hits, kept, bySlot);
  if (!all) {
    for (int i = 0; i < kept; ++i) list.insert(hits[i].polygon, hits[i].distance);
    return kept;
  }
  for (int i = 0; i < kept && i < 2; ++i) list.insert(hits[i].polygon, hits[i].distance);
  if (kept >= 2) return 2;
  const bool ordinary = bvh_->anyHit(SurfaceBvh::Ordinary, ray, reach, test,
                                     [&](const SlotHit& hit) { return hit.polygon != exclude; });
  return ordinary ? -1 : kept;
}

}  // namespace veltrox
