// Edge diffraction around obstructing faces, the growth of a pyramid's
// scattered share at each reflection, and randomised reflections.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "acoustics/band_tables.h"
#include "tracer/classic_random.h"
#include "tracer/tracer.h"

namespace veltrox {

void Tracer::diffract(std::uint16_t order, std::uint32_t r, const Spectrum& e, int screens,
                      std::int32_t firstBlocker, const Vector3* hitPoint) {
  const Receiver& receiver = receivers_[r];
  const Vector3& P = receiver.position;
  const Vector3& V = pyramid_.virtualSource;
  const Vector3& O = pyramid_.ray.origin;
  const double dist = length(P - V);

  std::int32_t screen = firstBlocker;
  if (surfaces_.polygons[screen].kind == SurfaceKind::Door)
    screen = surfaces_.polygons[screen].wallFace;
  if (screen < 0) return;
  const TracePolygon& L = surfaces_.polygons[screen];
  // A member face of a wall that is not itself obstructing has no sensors to
  // look for.
  if (L.firstSensor < 0) return;

  Vector3 Q;
  const Ray towardsReceiver = Ray::between(V, P);
  if (!intersectRayPlane(towardsReceiver, L.plane, Q)) {
    // Without a hit point this step there is no stand-in for the crossing.
    if (!hitPoint) return;
    Q = *hitPoint;
  }

  for (std::uint16_t edge = L.vertexCount; edge-- > 0;) {
    Vector3 S = surfaces_.sensor(L, edge);
    if (order != 0 && sideOfPlane(S, lastReflectionPlane_) != sideOfPlane(P, lastReflectionPlane_))
      continue;
    const Ray edgeLine = surfaces_.edgeRay(L, edge);
    Vector3 P1 = footOnRay(Q, edgeLine);
    Vector3 P2 = P1;
    std::uint16_t wall1 = L.wallIndex;
    std::uint16_t wall2 = wall1;

    HitList found;
    const int k1 = countBlockers(O, S, true, found, screen);
    if (k1 == 1) {
      if (diffraction_ <= 1) continue;
      const std::int32_t m = found[0].polygon;
      const int e2 = findParallelEdge(m, order, O, edgeLine);
      if (e2 < 0) continue;
      const TracePolygon& M = surfaces_.polygons[m];
      S = surfaces_.sensor(M, static_cast<std::uint16_t>(e2));
      P1 = footOnRay(Q, surfaces_.edgeRay(M, static_cast<std::uint16_t>(e2)));
      wall1 = M.wallIndex;
    } else if (k1 != 0) {
      continue;
    }

    found.clear();
    const int k2 = countBlockers(S, P, true, found, -1);
    if (k2 == 1) {
      if (diffraction_ <= 1) continue;
      const std::int32_t n = found[0].polygon;
      const int e3 = findParallelEdge(n, order, P, edgeLine);
      if (e3 < 0) continue;
      const TracePolygon& N = surfaces_.polygons[n];
      P2 = footOnRay(Q, surfaces_.edgeRay(N, static_cast<std::uint16_t>(e3)));
      wall2 = N.wallIndex;
    } else if (k2 != 0) {
      continue;
    }

    const double d1 = length(V - P1);
    const double d2 = length(P2 - P);
    const double d12 = length(P1 - P2);
    const Spectrum D = e.barrierAttenuated(d1, d2, dist - d12, soundSpeed_);
    const double time = (d1 + d12 + d2) / soundSpeed_;
    // The record shows the diffraction point(s) after the reflections.
    const HitPath::Entry points[2] = {{wall1, P1}, {wall2, P2}};
    // Diffracted sound arrives from the (last) edge it bent round.
    const Vector3 travel = physical_ ? unit(P - P2) : pyramid_.ray.direction;
    arrive(r, D, time, static_cast<std::uint16_t>(order + screens), order < hitLevel_, travel,
           points, wall2 != wall1 ? 2 : 1);
  }
}

int Tracer::findParallelEdge(std::int32_t polygon, std::uint16_t order, const Vector3& from,
                             const Ray& reference) const {
  const TracePolygon& M = surfaces_.polygons[polygon];
  // A door without sensors of its own offers no edge to pass.
  if (M.firstSensor < 0) return -1;
  for (std::uint16_t edge = M.vertexCount; edge-- > 0;) {
    if (order != 0 && onPlane(lastReflectionPlane_, surfaces_.edgeMidpoint(M, edge))) continue;
    if (!isParallel(surfaces_.edgeRay(M, edge).direction, reference.direction)) continue;
    HitList found;
    if (countBlockers(from, surfaces_.sensor(M, edge), true, found, -1) == 0) return edge;
  }
  return -1;
}

void Tracer::diffuseUpdate(const Spectrum& scattering, double b) {
  Spectrum& d = pyramid_.diffuse;
  for (int i = 0; i < BandCount; ++i)
    d.bands[i] = static_cast<float>(double(d.bands[i]) +
                                    double(scattering.bands[i]) * (1.0 - double(d.bands[i])));
  // Near an edge a share of the remaining specular energy scatters too, the
  // more the nearer, in every band whose half wavelength exceeds the distance.
  for (int i = 0; i < BandCount; ++i) {
    const double w = soundSpeed_ / (2.0 * BandFrequencies[i]);
    if (!(b < w)) break;
    d.bands[i] =
        static_cast<float>(double(d.bands[i]) + (1.0 - b / w) * (1.0 - double(d.bands[i])));
  }
}

bool Tracer::scatterReflection(const Vector3& H, const Spectrum& scattering, std::uint16_t order) {
  // The scattered energy a pyramid carries would follow its mirrored path,
  // and mirrored paths that meet few absorbing faces decay the slowest; in a
  // real room scattered sound keeps changing direction. So once a pyramid
  // carries mostly scattered sound, each reflection sends it on in a
  // direction drawn from Lambert's law with the chance p that its face
  // scatters (the bands' mean), and otherwise as a mirror would; what was
  // left of its specular share rains from then on, so no energy is lost.
  if (!diffusion_) return false;
  double p = 0.0;
  for (float s : scattering.bands) p += std::clamp(double(s), 0.0, 1.0);
  p /= BandCount;
  if (!(p > 0.0)) return false;
  Pyramid& pyr = pyramid_;
  ClassicRandom& random = ownRandom_ ? random_ : threadRandom();
  // Only a pyramid whose specular share has fallen below a half in every
  // band, or that has already reflected four times, leaves its image path:
  // each image source is met by one pyramid alone, and a chance taken on the
  // strong first reflections would make them a matter of luck. Waiting
  // longer would leave the scattered sound of faces that scatter little on
  // mirrored paths, and grazing paths between hard walls would hold it for
  // dozens of reflections (measured in a furnished hall: its T30 2.1 s with
  // a limit of 5 % alone, 1.5 s with a half; the fifth reflection brought
  // Levels 10 and 12 within 1 % of each other, from 3 %).
  double specular = 0.0;
  for (float d : pyr.diffuse.bands) specular = std::max(specular, 1.0 - double(d));
  if (specular > MixingShare && order < MixingOrder) return false;
  if (!(p >= 1.0 || unitDraw(random) < p)) return false;
  const Vector3 incoming = pyr.ray.direction;
  // Back into the half space the pyramid came from.
  const Vector3 n = dot(incoming, lastReflectionPlane_.normal) > 0.0 ? -lastReflectionPlane_.normal
                                                                     : lastReflectionPlane_.normal;
  const Vector3 outgoing = lambertDirection(n, unitDraw(random), unitDraw(random));
  // The mirror that turns the incoming axis into the outgoing one: the
  // pyramid keeps its shape and its virtual source stays behind the face.
  const Vector3 bisector = incoming - outgoing;
  if (length(bisector) < Tolerance) return false;
  const Plane mirror = Plane::fromNormalAndPoint(bisector, H);
  pyr.shape.mirror(mirror);
  pyr.virtualSource = mirrorInPlane(pyr.virtualSource, mirror);
  pyr.diffuse.fill(1.0);
  return true;
}

double Tracer::unitDraw(ClassicRandom& random) {
  // Two 15-bit draws make one 30-bit fraction, strictly inside (0, 1).
  const double high = random.next();
  const double low = random.next();
  return (high * 32768.0 + low + 0.5) / 1073741824.0;
}

Vector3 Tracer::lambertDirection(const Vector3& n, double u, double v) {
  // cos θ = √u gives the density cos θ / π over the half space.
  const double cosine = std::sqrt(u);
  const double sine = std::sqrt(1.0 - u);
  const double phi = 2.0 * std::numbers::pi * v;
  const Vector3 t = unit(std::fabs(n.x) < 0.9 ? cross(n, AxisX) : cross(n, AxisY));
  const Vector3 b = cross(n, t);
  return unit(n * cosine + t * (sine * std::cos(phi)) + b * (sine * std::sin(phi)));
}

void Tracer::randomizedReflection(const Vector3& H, const Plane& plane) {
  const Vector3& n = plane.normal;
  const double h = 0.2 * dot(pyramid_.ray.direction, n);
  ClassicRandom& random = ownRandom_ ? random_ : threadRandom();
  const double rx = (random.next() % 10000) * 0.0001;
  const double ry = (random.next() % 10000) * 0.0001;
  const double rz = (random.next() % 10000) * 0.0001;
  const Vector3 tilted{n.x + h * (1.0 - 2.0 * rx), n.y + h * (1.0 - 2.0 * ry),
                       n.z + h * (1.0 - 2.0 * rz)};
  const Plane mirror = Plane::fromNormalAndPoint(tilted, H);
  pyramid_.shape.mirror(mirror);
  pyramid_.virtualSource = mirrorInPlane(pyramid_.virtualSource, mirror);
}

}  // namespace veltrox
