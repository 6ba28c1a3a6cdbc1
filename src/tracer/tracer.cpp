#include "tracer/tracer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "settings/trace_settings.h"
#include "tracer/hit_record.h"
#include "tracer/hit_sink.h"
#include "tracer/pyramid_record.h"

namespace veltrox {

Tracer::Tracer(const TraceContext& context)
    : surfaces_(context.surfaces),
      hits_(context.hits),
      receivers_(context.receivers),
      bvh_(context.shared),
      soundSpeed_(context.settings.SoundSpeed),
      humidity_(context.settings.Humidity),
      diffusion_(context.settings.Diffusion != 0),
      diffraction_(context.settings.Diffraction),
      hitLevel_(context.settings.HitLevel),
      saveDiffuseHits_(context.settings.SaveDiffuseHits != 0),
      randomizeAfter_(context.settings.RandomizeAfter),
      physical_(context.settings.EnergyRules == EnergyRule::Physical),
      air_(physical_
               ? AirAttenuation::iso9613(context.settings.Temperature, context.settings.Humidity)
               : AirAttenuation{}),
      lateRainArea_(physical_ && context.settings.LateRain && context.surfaces.surfaceArea > 0.0
                        ? lateRainAreaFor(context.surfaces)
                        : std::numeric_limits<double>::infinity()),
      distances_(context.surfaces.slots.size()) {
  setLiteralScan(literalScanFromEnvironment());
  // The direction along which mirrorInPlane drops a point onto each face,
  // worked out once instead of at every reflection.
  faceDrops_.reserve(surfaces_.polygons.size());
  for (const TracePolygon& p : surfaces_.polygons) faceDrops_.push_back(unit(p.plane.normal));
  // Likewise the shares each face's absorption keeps, and the room's mean.
  faceShares_.resize(surfaces_.polygons.size());
  for (std::size_t i = 0; i < faceShares_.size(); ++i)
    if (surfaces_.polygons[i].absorption)
      faceShares_[i] = KeptShares(*surfaces_.polygons[i].absorption);
  meanShares_ = KeptShares(surfaces_.meanAbsorption);
  if (physical_) {
    // Sized once: serving the receivers of a segment allocates nothing.
    rows_.assign(receivers_);
    served_.resize(receivers_.size());
    servedInside_.resize(receivers_.size());
    rainFactor_.resize(receivers_.size());
    rainPath_.resize(receivers_.size());
    rainEnergy_.resize(receivers_.size());
    rainDistance_.resize(receivers_.size());
    airSteps_ = AirSteps::over(air_, longestRain(surfaces_, receivers_));
  }
  if (receivers_.size() >= CollectFrom) {
    // Sized once: collecting hits allocates nothing.
    pending_.resize(PendingCapacity);
    byReceiver_.resize(PendingCapacity);
    receiverStart_.resize(receivers_.size() + 1);
  }
}

double Tracer::longestRain(const TraceSurfaces& surfaces, const std::vector<Receiver>& receivers) {
  // Sound rains from points on the faces onto the receivers: no way is
  // longer than the diagonal of the box around both.
  Vector3 low{NotFound, NotFound, NotFound};
  Vector3 high = -low;
  const auto widen = [&](const Vector3& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  };
  for (const Vector3& v : surfaces.vertices) widen(v);
  for (const Receiver& r : receivers) widen(r.position);
  return high.x >= low.x ? length(high - low) : 0.0;
}

void Tracer::start(const PyramidCell& cell, const Spectrum& emission) {
  pyramid_.virtualSource = cell.apex;
  pyramid_.shape = cell.shape;
  pyramid_.level = cell.level;
  pyramid_.ray = Ray::along(cell.shape.axis, cell.apex);
  pyramid_.lastSegment = NotFound;
  pyramid_.pathLength = 0.0;
  pyramid_.pathSquares = 0.0;
  pyramid_.passedThrough = false;
  pyramid_.energy = emission;
  pyramid_.diffuse = Spectrum();
  pyramid_.share = 0.0;
  if (physical_) {
    const PyramidShape& shape = cell.shape;
    pyramid_.share =
        solidAngle(shape.edge[0], shape.edge[1], shape.edge[2]) / (4.0 * std::numbers::pi);
    // The receiver test's allowance in proportion to the pyramid: a fixed one
    // would widen small pyramids into their neighbours and count receivers
    // on their shared edges several times over.
    pyramid_.shape.tipArea =
        triangleArea(shape.edge[0], shape.edge[1], shape.edge[2]) * (1.0 + RelativeTipAllowance);
  }
  expected_ = emission;
  hitPath_.clear();
}

bool Tracer::splitDue(double rootShare) const {
  if (!physical_ || !(pyramid_.share > 0.0)) return false;
  const double limit = SplitFactor * rootShare / pyramid_.share;
  for (int i = 0; i < BandCount; ++i)
    if (pyramid_.energy.bands[i] > 0.0f &&
        double(pyramid_.energy.bands[i]) > limit * double(expected_.bands[i]))
      return true;
  return false;
}

void Tracer::halve(Carrier& second) {
  Pyramid& pyr = pyramid_;
  const PyramidShape s = pyr.shape;
  const Vector3 m = unit(s.edge[1] + s.edge[2]);
  PyramidShape a, b;
  a.set(m, s.edge[0], s.edge[1]);
  b.set(m, s.edge[2], s.edge[0]);
  const double wa = solidAngle(a.edge[0], a.edge[1], a.edge[2]);
  const double wb = solidAngle(b.edge[0], b.edge[1], b.edge[2]);
  const double share = pyr.share;
  a.tipArea = triangleArea(a.edge[0], a.edge[1], a.edge[2]) * (1.0 + RelativeTipAllowance);
  b.tipArea = triangleArea(b.edge[0], b.edge[1], b.edge[2]) * (1.0 + RelativeTipAllowance);
  const Vector3 H = pyr.ray.origin;
  second.pyramid = pyr;
  second.pyramid.shape = b;
  second.pyramid.share = share * wb / (wa + wb);
  second.pyramid.ray = Ray(b.axis, H, true);
  second.lastReflectionPlane = lastReflectionPlane_;
  second.hitPath = hitPath_;
  second.expected = expected_;
  pyr.shape = a;
  pyr.share = share * wa / (wa + wb);
  pyr.ray = Ray(a.axis, H, true);
}

void Tracer::resume(const Carrier& c) {
  pyramid_ = c.pyramid;
  lastReflectionPlane_ = c.lastReflectionPlane;
  hitPath_ = c.hitPath;
  expected_ = c.expected;
}

double Tracer::solidAngle(const Vector3& a, const Vector3& b, const Vector3& c) {
  // The spherical triangle of three unit vectors (Van Oosterom and
  // Strackee): exact, and stable for the smallest pyramids.
  const double triple = std::fabs(dot(a, cross(b, c)));
  return 2.0 * std::atan2(triple, 1.0 + dot(a, b) + dot(b, c) + dot(c, a));
}

Tracer::Hit Tracer::polygonHit(const Ray& ray, std::int32_t index, double limit) const {
  const TracePolygon& p = surfaces_.polygons[index];
  // A door reflects like a face: a receiver behind it is not reached either.
  if (p.kind == SurfaceKind::Hole) return {};
  const double g = dot(p.plane.normal, ray.direction);
  if (std::fabs(g) < Tolerance) return {};
  const double t = -(dot(p.plane.normal, ray.origin) + p.plane.d) / g;
  if (!(t > Tolerance && t <= limit)) return {};
  if (!surfaces_.contains(p, ray.origin + ray.direction * t)) return {};
  return {index, t};
}

Tracer::Hit Tracer::faceHit(const Ray& ray, std::uint32_t slotIndex, double limit,
                            bool skipPassOnce) const {
  const double g = surfaces_.planeX[slotIndex] * ray.direction.x +
                   surfaces_.planeY[slotIndex] * ray.direction.y +
                   surfaces_.planeZ[slotIndex] * ray.direction.z;
  if (std::fabs(g) < Tolerance) return {};
  const double t =
      -((surfaces_.planeX[slotIndex] * ray.origin.x + surfaces_.planeY[slotIndex] * ray.origin.y +
         surfaces_.planeZ[slotIndex] * ray.origin.z) +
        surfaces_.planeD[slotIndex]) /
      g;
  if (!(t > Tolerance && t <= limit)) return {};
  return faceHitAt(ray, slotIndex, t, skipPassOnce);
}

Tracer::Hit Tracer::faceHitAt(const Ray& ray, std::uint32_t slotIndex, double t,
                              bool skipPassOnce) const {
  const TraceSlot& slot = surfaces_.slots[slotIndex];
  const TracePolygon& p = surfaces_.polygons[slot.polygon];
  if (skipPassOnce && p.passOnce) return {};
  const Vector3 point = ray.origin + ray.direction * t;
  if (!surfaces_.contains(p, point)) return {};
  for (std::uint16_t m = 0; m < slot.memberCount; ++m) {
    const std::int32_t member = surfaces_.members[slot.firstMember + m];
    const TracePolygon& q = surfaces_.polygons[member];
    if (!surfaces_.contains(q, point)) continue;
    if (q.kind == SurfaceKind::Hole) return {};
    return {member, t};
  }
  return {slot.polygon, t};
}

int Tracer::countBlockers(const Vector3& a, const Vector3& b, bool all, HitList& list,
                          std::int32_t exclude) const {
  if (!literalScan_) {
    const int k = countBlockersThroughHierarchy(a, b, all, list, exclude);
    if (k != BlockersUnanswered) return k;
  }
  const std::uint32_t n =
      all ? static_cast<std::uint32_t>(surfaces_.slots.size()) : surfaces_.obstructingSlots;
  const double limit = length(a - b);
  if (n == 0 || limit < Tolerance) return 0;
  const Ray ray = Ray::between(b, a);
  // Neither end of the segment counts as a crossing: faceHit leaves out the
  // first 1e-6 at b, and the last 1e-6 before a are left out here. After a
  // reflection a path starts on the face it left, which would otherwise
  // block every edge seen from there.
  const double reach = limit - Tolerance;
  int count = 0;
  for (std::uint32_t s = 0; s < n; ++s) {
    const Hit hit = faceHit(ray, s, reach, false);
    if (hit.polygon < 0 || hit.polygon == exclude) continue;
    if (all && s >= surfaces_.obstructingSlots) return -1;
    list.insert(hit.polygon, hit.distance);
    ++count;
    if (all && count == 2) return 2;
  }
  return count;
}

void Tracer::scanFaces(bool skipPassOnce) {
  if (!literalScan_ && scanNearest(skipPassOnce)) return;
  const Ray& ray = pyramid_.ray;
  const std::uint32_t n = static_cast<std::uint32_t>(surfaces_.slots.size());
  // First the distance to every slot's plane, in one branch-free pass over
  // the plane arrays (the same formula as faceHit, so the same bits), then
  // the full test, in list order, for the planes met within range.
  const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
  const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
  const double* X = surfaces_.planeX.data();
  const double* Y = surfaces_.planeY.data();
  const double* Z = surfaces_.planeZ.data();
  const double* D = surfaces_.planeD.data();
  double* t = distances_.data();
  for (std::uint32_t s = 0; s < n; ++s) {
    const double g = X[s] * dx + Y[s] * dy + Z[s] * dz;
    const double q = -((X[s] * ox + Y[s] * oy + Z[s] * oz) + D[s]) / g;
    t[s] = std::fabs(g) < Tolerance ? -1.0 : q;
  }
  for (std::uint32_t s = 0; s < n; ++s) {
    // A face met up to 1e-6 beyond the nearest so far is met at the same
    // distance too: taking only those up to the nearest would let a ray that
    // meets a room edge reflect from the face listed first alone, start on
    // the other face's plane and leave the room through it.
    if (!(t[s] > Tolerance && t[s] <= best_ + Tolerance)) continue;
    const Hit hit = faceHitAt(ray, s, t[s], skipPassOnce);
    if (hit.polygon < 0) continue;
    if (std::fabs(hit.distance - best_) > Tolerance) {
      coHits_[0] = hit.polygon;
      coHitCount_ = 1;
      best_ = hit.distance;
      hitPoint_ = ray.origin + ray.direction * hit.distance;
    } else if (coHitCount_ < MaxCoHits) {
      coHits_[coHitCount_++] = hit.polygon;
    }
  }
}

bool Tracer::delivers(std::uint16_t order) const {
  // The direct sound marks the receiver however weak it is, and a hit
  // record is written whatever it carries.
  if (order == 0 || (order < hitLevel_ && hitFile())) return true;
  return pyramid_.energy.anyNonZero();
}

void Tracer::deliver(std::uint16_t order, std::uint32_t r) {
  const Receiver& receiver = receivers_[r];
  const Vector3& P = receiver.position;
  Pyramid& pyr = pyramid_;
  if (order > 0 && !(sideOfPlane(P, lastReflectionPlane_) *
                         sideOfPlane(pyr.virtualSource, lastReflectionPlane_) <
                     0))
    return;
  const Vector3 toReceiver = P - pyr.virtualSource;
  // A receiver at the virtual source has no direction and is inside no
  // pyramid.
  const bool inside = toReceiver != Origin && pyr.shape.containsToward(toReceiver);
  const bool diffuseShare = order > 0 && diffusion_;
  if (!inside && !diffuseShare) return;
  if (coHitCount_ > 0 && !surfaces_.obstructs(surfaces_.polygons[coHits_[0]])) {
    // A receiver beyond the face the pyramid is about to meet is not reached.
    const double d = length(P - pyr.ray.origin);
    const Hit beyond = polygonHit(Ray::between(P, pyr.ray.origin), coHits_[0], d);
    if (beyond.polygon >= 0 && beyond.distance < d) return;
  }
  blockers_.clear();
  const int screens = countBlockers(P, pyr.ray.origin, false, blockers_, -1);
  const double dist = order > 0 && !inside ? pyr.pathLength + length(P - pyr.ray.origin)
                                           : length(P - pyr.virtualSource);
  const double time = dist / soundSpeed_;
  Spectrum e = pyr.energy.distanceAttenuated(dist, humidity_);
  if (diffuseShare) e.applyFactor(pyr.diffuse, inside);
  const bool withRecord = order < hitLevel_ && (inside || saveDiffuseHits_);
  const Vector3& travel = pyr.ray.direction;
  if (screens == 0) arrive(r, e, time, order, withRecord, travel);
  if ((screens == 1 || screens == 2) && inside && diffraction_ > 0)
    diffract(order, r, e, screens, blockers_[0].polygon, coHitCount_ > 0 ? &hitPoint_ : nullptr);
  // A diffuse share is recorded only on request, through a screen as well.
  if (blockers_.count() > 0 && transmit(e)) arrive(r, e, time, order, withRecord, travel);
}

bool Tracer::transmit(Spectrum& e) const {
  for (std::uint16_t i = 0; i < blockers_.count(); ++i) {
    e.applyTransmissionLoss(*surfaces_.polygons[blockers_[i].polygon].transmissionLoss);
    if (!e.anyPositive()) return false;
  }
  return true;
}

void Tracer::splitEnergy(std::uint16_t order) {
  raining_ = false;
  specularLeft_ = true;
  specular_.fill(1.0);
  if (order == 0) return;
  const Pyramid& pyr = pyramid_;
  const double crossSection = pyr.share * 4.0 * std::numbers::pi * pyr.pathLength * pyr.pathLength;
  if (crossSection > lateRainArea_) {
    specular_.fill(0.0);
    specularLeft_ = false;
    rain_.fill(1.0);
    raining_ = true;
    return;
  }
  if (!diffusion_) return;
  // Whatever has been scattered so far travels on as diffuse sound: at each
  // reflection it leaves its point as from a Lambert source, while only the
  // never-scattered rest still reaches the receivers from the virtual source.
  for (int i = 0; i < BandCount; ++i)
    specular_.bands[i] = static_cast<float>(1.0 - double(pyr.diffuse.bands[i]));
  rain_ = pyr.diffuse;
  raining_ = rain_.anyPositive();
  specularLeft_ = specular_.anyPositive();
}

void Tracer::deliverPhysical(std::uint16_t order) {
  const Pyramid& pyr = pyramid_;
  const Vector3& O = pyr.ray.origin;
  const bool aheadMatters = coHitCount_ > 0 && !surfaces_.obstructs(surfaces_.polygons[coHits_[0]]);
  const Plane* ahead = aheadMatters ? &surfaces_.polygons[coHits_[0]].plane : nullptr;
  const int sourceSide = order > 0 ? sideOfPlane(pyr.virtualSource, lastReflectionPlane_) : 0;
  // After a reflection a virtual source on the plane itself reaches nobody.
  if (order > 0 && sourceSide == 0) return;
  std::size_t count = 0;
  if (raining_) {
    rows_.measure(lastReflectionPlane_, sourceSide, O, ahead);
    // The power the pyramid carries leaves O as from a Lambert source: the
    // intensity at P is Φ cos θ / (π r²), θ from the face's normal. Over the
    // half space in front of the face it adds up to Φ, so every reflection
    // hands on the energy it rains once, whatever the pyramid count.
    rows_.measureRain(pyr.share, pyr.pathLength, soundSpeed_);
    count = selectServed(ahead);
  } else if (specularLeft_) {
    count = selectInside(sourceSide, ahead);
  }
  if (count == 0) return;
  // The histogram lines of the rained shares are far apart: each is fetched
  // some receivers ahead of its add, the first ones while the energies are
  // formed.
  const bool fetch = raining_ && !record_;
  constexpr std::size_t Ahead = 12;
  if (fetch)
    for (std::size_t k = 0; k < std::min(Ahead, count); ++k) prefetchRain(k);
  if (raining_)
    pyr.energy.travelledMany(rain_, rainFactor_.data(), rainPath_.data(), rainDistance_.data(),
                             pyr.pathLength, count, air_, airSteps_, rainEnergy_.data());
  // A rained share alone, with no screen to pass, no record to keep and no
  // hit record to write, goes straight to its receiver, as serve would send
  // it.
  const bool plainRain = raining_ && !record_ && !collecting_ && pendingCount_ == 0 &&
                         surfaces_.obstructingSlots == 0 &&
                         !(order < hitLevel_ && saveDiffuseHits_);
  for (std::size_t k = 0; k < count; ++k) {
    if (fetch && k + Ahead < count) prefetchRain(k + Ahead);
    if (plainRain && servedInside_[k] == Inside::No)
      rainOn(order, k);
    else
      serve(order, k);
  }
}

void Tracer::rainOn(std::uint16_t order, std::size_t k) {
  const std::uint32_t r = served_[k];
  receivers_[r].sink->hit(rainEnergy_[k], rows_.rainTime(r), order,
                          rows_.fromStart(r) * rows_.rainInverse(r));
}

void Tracer::prefetchRain(std::size_t k) const {
  receivers_[served_[k]].sink->prefetch(rows_.rainTime(served_[k]));
}

std::size_t Tracer::selectServed(const Plane* ahead) {
  const Pyramid& pyr = pyramid_;
  std::size_t count = 0;
  for (std::uint32_t r = static_cast<std::uint32_t>(receivers_.size()); r-- > 0;) {
    // Every receiver is written in the next place and kept there by the
    // count alone: after the faces of a room the receivers on either side
    // are mixed, and a branch on each would be guessed wrong as often.
    served_[count] = r;
    rainFactor_[count] = rows_.rainFactor(r);
    rainPath_[count] = rows_.rainPath(r);
    rainDistance_[count] = rows_.rainDistance(r);
    bool keep = rows_.across(r);
    bool inside = false;
    if (specularLeft_ && keep) {
      const Vector3 toReceiver = receivers_[r].position - pyr.virtualSource;
      inside = toReceiver != Origin && pyr.shape.containsToward(toReceiver);
    }
    if (keep && ahead && !rows_.clearOfNext(r)) keep = !beyondAhead(r, rows_.distance(r));
    servedInside_[count] = inside ? Inside::Yes : Inside::No;
    count += keep ? 1 : 0;
  }
  return count;
}

std::size_t Tracer::selectInside(int sourceSide, const Plane* ahead) {
  // Without rain only the receivers inside the pyramid are served: a
  // receiver's side and direction first, its way to the start only when the
  // pyramid contains it, each formed as the receiver rows form it.
  const Pyramid& pyr = pyramid_;
  const Vector3& O = pyr.ray.origin;
  const double aheadOfStart = ahead ? ahead->evaluate(O) : 0.0;
  const double startSize =
      ahead ? std::fabs(O.x) + std::fabs(O.y) + std::fabs(O.z) + std::fabs(ahead->d) : 0.0;
  std::size_t count = 0;
  for (std::uint32_t r = static_cast<std::uint32_t>(receivers_.size()); r-- > 0;) {
    const Vector3& P = receivers_[r].position;
    if (sourceSide != 0) {
      // sideOfPlane(P) × sourceSide < 0, a NaN side counting as negative.
      const double side = lastReflectionPlane_.evaluate(P);
      if (sourceSide > 0 ? side >= 0.0 : !(side > 0.0)) continue;
    }
    const Vector3 toReceiver = P - pyr.virtualSource;
    if (!(toReceiver != Origin && pyr.shape.containsToward(toReceiver))) continue;
    if (ahead) {
      const double d = length(P - O);
      if (!ReceiverRows::surelyOnOneSide(ahead->evaluate(P), aheadOfStart, d,
                                         rows_.size1(r) + startSize) &&
          beyondAhead(r, d))
        continue;
    }
    served_[count] = r;
    servedInside_[count] = Inside::Yes;
    ++count;
  }
  return count;
}

bool Tracer::beyondAhead(std::uint32_t r, double d) const {
  // A receiver beyond the face the pyramid is about to meet is not reached.
  const Vector3& P = receivers_[r].position;
  const Vector3& O = pyramid_.ray.origin;
  // The face test's point lies on the segment from P to O but for the
  // roundings of its direction and distance (a few units in the last place
  // of the coordinates and the length): where the segment's box, widened by
  // far more than those, misses the face's box, the point is outside the
  // face's box and the face is not met.
  const double slack =
      1e-12 * (rows_.size1(r) + std::fabs(O.x) + std::fabs(O.y) + std::fabs(O.z) + d) + 1e-300;
  const BoundingBox& box = surfaces_.polygons[coHits_[0]].bounds;
  if (std::max(P.x, O.x) + slack < box.min.x || std::min(P.x, O.x) - slack > box.max.x ||
      std::max(P.y, O.y) + slack < box.min.y || std::min(P.y, O.y) - slack > box.max.y ||
      std::max(P.z, O.z) + slack < box.min.z || std::min(P.z, O.z) - slack > box.max.z)
    return false;
  const Hit beyond = polygonHit(Ray::between(P, O), coHits_[0], d);
  return beyond.polygon >= 0 && beyond.distance < d;
}

void Tracer::serve(std::uint16_t order, std::size_t k) {
  const std::uint32_t r = served_[k];
  const Vector3& P = receivers_[r].position;
  const Pyramid& pyr = pyramid_;
  const Vector3& O = pyr.ray.origin;
  blockers_.clear();
  // Without screens the count is 0 however it is asked.
  const int screens =
      surfaces_.obstructingSlots == 0 ? 0 : countBlockers(P, O, false, blockers_, -1);
  if (servedInside_[k] == Inside::Yes) {
    const Vector3 toReceiver = P - pyr.virtualSource;
    const double dist = length(toReceiver);
    const double time = dist / soundSpeed_;
    // The intensity of the source's emission at dist from its image.
    Spectrum e =
        pyr.energy.travelled(specular_, 1.0 / (4.0 * std::numbers::pi * dist * dist), dist, air_);
    const Vector3 travel = toReceiver * (1.0 / dist);
    const bool withRecord = order < hitLevel_;
    if (screens == 0) arrive(r, e, time, order, withRecord, travel);
    if ((screens == 1 || screens == 2) && diffraction_ > 0)
      diffract(order, r, e, screens, blockers_[0].polygon, coHitCount_ > 0 ? &hitPoint_ : nullptr);
    if (blockers_.count() > 0 && transmit(e)) arrive(r, e, time, order, withRecord, travel);
  }
  if (!raining_) return;
  const double time = rows_.rainTime(r);
  const Vector3 travel = rows_.fromStart(r) * rows_.rainInverse(r);
  const bool withRecord = order < hitLevel_ && saveDiffuseHits_;
  if (screens == 0) arrive(r, rainEnergy_[k], time, order, withRecord, travel);
  if (blockers_.count() == 0) return;
  Spectrum e = rainEnergy_[k];
  if (transmit(e)) arrive(r, e, time, order, withRecord, travel);
}

int Tracer::propagate(std::uint16_t order) {
  Pyramid& pyr = pyramid_;
  best_ = NotFound;
  coHitCount_ = 0;
  scanFaces(false);
  if (coHitCount_ > 0 && surfaces_.polygons[coHits_[0]].passOnce && !pyr.passedThrough) {
    pyr.passedThrough = true;
    const int firstCount = coHitCount_;
    std::int32_t first[MaxCoHits];
    for (int i = 0; i < firstCount; ++i) first[i] = coHits_[i];
    const double firstBest = best_;
    const Vector3 firstPoint = hitPoint_;
    best_ = NotFound;
    coHitCount_ = 0;
    scanFaces(true);
    if (coHitCount_ == 0) {
      // Nothing behind the pass-once face: the pyramid reflects there, over
      // the distance the first scan found.
      coHitCount_ = firstCount;
      for (int i = 0; i < firstCount; ++i) coHits_[i] = first[i];
      best_ = firstBest;
      hitPoint_ = firstPoint;
    }
  }

  if (physical_) {
    splitEnergy(order);
    if (delivers(order)) deliverPhysical(order);
  } else if (delivers(order)) {
    for (std::uint32_t r = static_cast<std::uint32_t>(receivers_.size()); r-- > 0;)
      deliver(order, r);
  }

  if (coHitCount_ == 0) return 0;
  const Vector3 H = hitPoint_;
  for (int i = coHitCount_ - 1; i >= 0; --i) {
    const TracePolygon& face = surfaces_.polygons[coHits_[i]];
    faceShares_[coHits_[i]].applyTo(pyr.energy);
    if (physical_) meanShares_.applyTo(expected_);
    if (order < hitLevel_) hitPath_.push(H, face.wallIndex);
    if (i == 0) {
      lastReflectionPlane_ = face.plane;
      // Without diffusion the diffuse shares are never read: neither the
      // receivers nor the reflections look at them.
      if (diffusion_) diffuseUpdate(*face.diffusion, surfaces_.distanceToEdges(face, H));
    }
  }
  pyr.lastSegment = best_;
  pyr.pathLength += best_;
  pyr.pathSquares += best_ * best_;

  if (coHitCount_ == 1) {
    if (physical_ && scatterReflection(H, *surfaces_.polygons[coHits_[0]].diffusion, order)) {
      // The pyramid carries on as diffuse sound in a direction of its own.
    } else if (randomizeAfter_ >= 0 && order >= static_cast<std::uint16_t>(randomizeAfter_)) {
      randomizedReflection(H, lastReflectionPlane_);
    } else {
      pyr.shape.mirror(lastReflectionPlane_);
      pyr.virtualSource =
          mirrorInPlane(pyr.virtualSource, lastReflectionPlane_, faceDrops_[coHits_[0]]);
    }
    pyr.ray = Ray(pyr.shape.axis, H, true);
    return 1;
  }
  pyr.shape.reverse();
  pyr.virtualSource = H * 2.0 - pyr.virtualSource;
  pyr.ray = Ray(pyr.shape.axis, H, true);
  return coHitCount_;
}

void Tracer::arrive(std::uint32_t r, const Spectrum& e, double time, std::uint16_t order,
                    bool withRecord, const Vector3& travel, const HitPath::Entry* extra,
                    int extraCount) {
  const Receiver& receiver = receivers_[r];
  if (record_) {
    keep(r, e, time, order, withRecord, travel, extra, extraCount);
    return;
  }
  const bool recorded = withRecord && hitFile();
  if (collecting_ && !recorded) {
    pending_[pendingCount_++] = {e, time, travel, r, order};
    if (pendingCount_ == PendingCapacity) flushHits();
    return;
  }
  // The receiver's earlier hits come first: its answer may depend on them.
  if (pendingCount_ > 0) flushHits();
  if (!receiver.sink->hit(e, time, order, travel) || !withRecord) return;
  int pushed = 0;
  for (int i = 0; i < extraCount; ++i)
    pushed += hitPath_.push(extra[i].point, extra[i].wallIndex) ? 1 : 0;
  writeHitRecord(receiver.index, time, e);
  while (pushed-- > 0) hitPath_.pop();
}

void Tracer::keep(std::uint32_t r, const Spectrum& e, double time, std::uint16_t order,
                  bool withRecord, const Vector3& travel, const HitPath::Entry* extra,
                  int extraCount) {
  char text[HitRecordSize];
  std::size_t length = 0;
  if (withRecord && hitFile()) {
    int pushed = 0;
    for (int i = 0; i < extraCount; ++i)
      pushed += hitPath_.push(extra[i].point, extra[i].wallIndex) ? 1 : 0;
    length = formatHitRecord(text, receivers_[r].index, time, e);
    while (pushed-- > 0) hitPath_.pop();
  }
  record_->addHit(r, e, time, order, travel, text, length);
}

void Tracer::collectHits(bool on) {
  if (!on) flushHits();
  // The physical rules serve a segment's receivers together and fetch their
  // histogram lines first (deliverPhysical): they deliver at once.
  collecting_ = on && !physical_ && receivers_.size() >= CollectFrom;
}

void Tracer::flushHits() {
  if (pendingCount_ == 0) return;
  std::uint32_t* start = receiverStart_.data();
  std::fill(receiverStart_.begin(), receiverStart_.end(), 0u);
  for (std::size_t k = 0; k < pendingCount_; ++k) ++start[pending_[k].receiver + 1];
  for (std::size_t r = 1; r < receiverStart_.size(); ++r) start[r] += start[r - 1];
  for (std::size_t k = 0; k < pendingCount_; ++k)
    byReceiver_[start[pending_[k].receiver]++] = static_cast<std::uint32_t>(k);
  // The histogram lines of a receiver's hits are far apart: each is fetched
  // a few hits ahead of its add.
  constexpr std::size_t Ahead = 8;
  for (std::size_t k = 0; k < std::min(Ahead, pendingCount_); ++k) {
    const PendingHit& h = pending_[byReceiver_[k]];
    receivers_[h.receiver].sink->prefetch(h.time);
  }
  for (std::size_t k = 0; k < pendingCount_; ++k) {
    if (k + Ahead < pendingCount_) {
      const PendingHit& next = pending_[byReceiver_[k + Ahead]];
      receivers_[next.receiver].sink->prefetch(next.time);
    }
    const PendingHit& h = pending_[byReceiver_[k]];
    receivers_[h.receiver].sink->hit(h.energy, h.time, h.order, h.travel);
  }
  pendingCount_ = 0;
}

void Tracer::writeHitRecord(std::uint16_t receiverIndex, double time, const Spectrum& spectrum) {
  std::FILE* f = hitFile();
  if (!f) return;
  char text[HitRecordSize];
  std::fwrite(text, 1, formatHitRecord(text, receiverIndex, time, spectrum), f);
}

std::size_t Tracer::formatHitRecord(char* out, std::uint16_t receiverIndex, double time,
                                    const Spectrum& spectrum) const {
  static_assert(MaxHitRecordLength <= HitRecordSize - 1, "a hit record always fits its buffer");
  return static_cast<std::size_t>(printHitRecord(out, receiverIndex,
                                                 static_cast<int>(hits_ ? hits_->source : 0) + 1,
                                                 time, spectrum, hitPath_) -
                                  out);
}

}  // namespace veltrox
