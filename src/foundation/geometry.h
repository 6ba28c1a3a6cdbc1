// Three-dimensional value types and the small geometric operations that the
// room model, the tracer, the sources and the receivers share. All arithmetic
// is in double precision; nothing here allocates or reports failures other
// than through its result.
#pragma once

#include <cmath>
#include <utility>

namespace veltrox {

struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr Vector3() = default;
  constexpr Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  constexpr Vector3& operator+=(const Vector3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vector3& operator-=(const Vector3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr Vector3& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

constexpr Vector3 operator+(Vector3 a, const Vector3& b) {
  return a += b;
}
constexpr Vector3 operator-(Vector3 a, const Vector3& b) {
  return a -= b;
}
constexpr Vector3 operator-(const Vector3& a) {
  return {-a.x, -a.y, -a.z};
}
constexpr Vector3 operator*(Vector3 a, double s) {
  return a *= s;
}
constexpr Vector3 operator*(double s, Vector3 a) {
  return a *= s;
}
constexpr double dot(const Vector3& a, const Vector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double length(const Vector3& a) {
  return std::sqrt(dot(a, a));
}

// Directions and normals are divided by their length unless it is exactly
// 1.0: a vector that is already unit keeps its bits, which the tracer's
// equality tests rely on.
inline Vector3 unit(const Vector3& v) {
  const double len = length(v);
  if (len == 1.0) return v;
  return {v.x / len, v.y / len, v.z / len};
}

inline constexpr Vector3 Origin{0.0, 0.0, 0.0};
inline constexpr Vector3 AxisX{1.0, 0.0, 0.0};
inline constexpr Vector3 AxisY{0.0, 1.0, 0.0};
inline constexpr Vector3 AxisZ{0.0, 0.0, 1.0};

// Geometric tolerance: equal points, points on a plane, parallel rays, ties.
inline constexpr double Tolerance = 1e-6;
// A distance not found yet.
inline constexpr double NotFound = 1e9;

inline double distance(const Vector3& a, const Vector3& b) {
  return length(b - a);
}

constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr Vector3 midpoint(const Vector3& a, const Vector3& b) {
  return (a + b) * 0.5;
}

// A unit direction and an origin: a half-line for the tracer, an infinite
// line for footOnRay and distanceToRay.
struct Ray {
  Vector3 direction{AxisX};
  Vector3 origin{Origin};

  Ray() = default;
  Ray(const Vector3& direction_, const Vector3& origin_, bool /*already unit*/)
      : direction(direction_), origin(origin_) {}
  // The ray from `from` towards `to`.
  static Ray between(const Vector3& from, const Vector3& to) {
    return Ray(unit(to - from), from, true);
  }
  // A ray along `dir` (normalised by the unit rule) from `from`.
  static Ray along(const Vector3& dir, const Vector3& from) { return Ray(unit(dir), from, true); }

  Vector3 at(double t) const { return origin + direction * t; }
};

// Points p with normal·p + d = 0; the normal points to the positive side.
struct Plane {
  Vector3 normal{AxisZ};
  double d = 0.0;

  Plane() = default;
  Plane(const Vector3& unitNormal, double d_, bool /*already unit*/) : normal(unitNormal), d(d_) {}
  static Plane fromNormalAndPoint(const Vector3& n, const Vector3& p) {
    const Vector3 u = unit(n);
    return Plane(u, -dot(u, p), true);
  }
  static Plane throughPoints(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
    return fromNormalAndPoint(cross(p2 - p1, p3 - p1), p1);
  }

  double evaluate(const Vector3& p) const { return dot(normal, p) + d; }
};

inline bool onPlane(const Plane& plane, const Vector3& p) {
  return std::fabs(plane.evaluate(p)) < Tolerance;
}

// Exact sign of normal·p + d: 0 only for an exact zero.
inline int sideOfPlane(const Vector3& p, const Plane& plane) {
  const double s = plane.evaluate(p);
  if (s == 0.0) return 0;
  return s > 0.0 ? 1 : -1;
}

// The intersection may lie behind the origin; callers reject distances that
// are too small or too large. `out` is written only when the result is true.
inline bool intersectRayPlane(const Ray& ray, const Plane& plane, Vector3& out) {
  const double denom = dot(plane.normal, ray.direction);
  if (std::fabs(denom) < Tolerance) return false;
  const double t = -(dot(plane.normal, ray.origin) + plane.d) / denom;
  out = ray.origin + ray.direction * t;
  return true;
}

inline Vector3 footOnRay(const Vector3& p, const Ray& ray) {
  const Plane across = Plane::fromNormalAndPoint(ray.direction, p);
  Vector3 foot = ray.origin;
  intersectRayPlane(ray, across, foot);
  return foot;
}

inline Vector3 projectOntoPlane(const Vector3& p, const Plane& plane) {
  const Ray down = Ray::along(plane.normal, p);
  Vector3 q = p;
  intersectRayPlane(down, plane, q);
  return q;
}

inline Vector3 mirrorInPlane(const Vector3& p, const Plane& plane) {
  const Vector3 q = projectOntoPlane(p, plane);
  return q * 2.0 - p;
}
// The same with unit(plane.normal), the way the point drops onto the plane,
// worked out before: for a face mirrored in again and again.
inline Vector3 mirrorInPlane(const Vector3& p, const Plane& plane, const Vector3& drop) {
  Vector3 q = p;
  intersectRayPlane(Ray(drop, p, true), plane, q);
  return q * 2.0 - p;
}

// Distance to the ray's whole line, not to the half-line.
inline double distanceToRay(const Vector3& p, const Ray& ray) {
  const double t = dot(p - ray.origin, ray.direction);
  const Vector3 foot = ray.origin + ray.direction * t;
  return distance(p, foot);
}

inline double triangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
  return length(cross(c - a, c - b)) * 0.5;
}

// Exact test, no tolerance: nearly parallel vectors are not parallel.
inline bool isParallel(const Vector3& a, const Vector3& b) {
  return std::fabs(dot(a, b)) == length(a) * length(b);
}

// Rounds each coordinate to the nearest multiple of step, halves upwards.
inline void snapToGrid(Vector3& p, double step) {
  p.x = step * std::floor((p.x + step / 2) / step);
  p.y = step * std::floor((p.y + step / 2) / step);
  p.z = step * std::floor((p.z + step / 2) / step);
}

// The two tests per axis are independent, so an empty box (min above max)
// takes its first point as both corners.
inline void extendBounds(const Vector3& p, Vector3& min, Vector3& max) {
  if (p.x < min.x) min.x = p.x;
  if (p.x > max.x) max.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.y > max.y) max.y = p.y;
  if (p.z < min.z) min.z = p.z;
  if (p.z > max.z) max.z = p.z;
}

struct BoundingBox {
  Vector3 min{NotFound, NotFound, NotFound};
  Vector3 max{-NotFound, -NotFound, -NotFound};

  BoundingBox() = default;  // the empty box
  static BoundingBox fromCorners(const Vector3& a, const Vector3& b) {
    BoundingBox box;
    box.min = a;
    box.max = b;
    if (box.min.x > box.max.x) std::swap(box.min.x, box.max.x);
    if (box.min.y > box.max.y) std::swap(box.min.y, box.max.y);
    if (box.min.z > box.max.z) std::swap(box.min.z, box.max.z);
    return box;
  }
  void extend(const Vector3& p) { extendBounds(p, min, max); }
};

// Inclusive on every side.
inline bool contains(const BoundingBox& box, const Vector3& p) {
  return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y &&
         box.min.z <= p.z && p.z <= box.max.z;
}

}  // namespace veltrox
