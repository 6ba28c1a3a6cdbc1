#include "model/face.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <ostream>

#include "model/model_stream.h"
#include "model/real_text.h"
#include "model/wall.h"

namespace veltrox {

namespace {

// A vertex farther than this from the plane of the first three makes the
// surface non-planar (coordinates are in metres).
constexpr double PlanarTolerance = 0.001;

bool sameVertex(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < Tolerance && std::fabs(a.y - b.y) < Tolerance &&
         std::fabs(a.z - b.z) < Tolerance;
}

// The first three vertices fix the plane: they must span a triangle whose
// smallest height is at least the geometric tolerance, or the normal is
// meaningless (or NaN).
bool collinear(const Vector3& a, const Vector3& b, const Vector3& c) {
  const double area2 = length(cross(b - a, c - a));
  double longest = distance(a, b);
  longest = std::fmax(longest, distance(b, c));
  longest = std::fmax(longest, distance(c, a));
  return !(area2 > Tolerance * longest);
}

void writePoint(std::ostream& out, const Vector3& p) {
  writeModelReal(out, p.x);
  out.put(' ');
  writeModelReal(out, p.y);
  out.put(' ');
  writeModelReal(out, p.z);
}

void writeDxfCoordinate(std::ostream& out, int code, double value) {
  writeInteger(out, code);
  out.put('\n');
  writeDxfReal(out, value);
  out.put('\n');
}

}  // namespace

Face::Face(const Face& other) : Entity(other), Surface() {
  obstructing = other.obstructing;
  passOnce = other.passOnce;
  material = other.material;
  line = other.line;
  // The other face has been warned about already.
  store(other.vertices.data(), other.vertexCount, nullptr);
}

bool Face::setVertices(const Vector3* src, std::size_t n, Diagnostics& diagnostics) {
  return store(src, n, &diagnostics);
}

namespace {

// Of several equal vertices only the last occurrence stays, so a polygon
// that repeats its first vertex at the end starts at its second vertex.
// Marks the vertices kept and returns their count.
template <std::size_t N>
std::size_t markLastOccurrences(const Vector3* src, std::size_t n, std::array<bool, N>& keep) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    keep[i] = true;
    for (std::size_t j = i + 1; j < n && keep[i]; ++j) keep[i] = !sameVertex(src[i], src[j]);
    if (keep[i]) ++kept;
  }
  return kept;
}

}  // namespace

bool Face::store(const Vector3* src, std::size_t n, Diagnostics* diagnostics) {
  const unsigned where = line;
  // A copy of a face that was kept has been warned about already.
  const auto warn = [diagnostics](const std::string& text) {
    if (diagnostics) diagnostics->warning(text);
  };
  const auto reject = [this] {
    vertexCount = 0;
    hasSensors = false;
    return false;
  };
  if (n > MaxVertices) {
    warn(formatMessage("Ignoring %s with %u edges (max.%u) in line %u", nameOf(),
                       static_cast<unsigned>(n), unsigned{MaxVertices}, where));
    return reject();
  }
  if (!std::all_of(src, src + n, [](const Vector3& v) { return inModelRange(v); })) {
    warn(formatMessage("Ignoring %s with a coordinate beyond %g in line %u", nameOf(),
                       MaxCoordinate, where));
    return reject();
  }

  std::array<bool, MaxVertices> keep{};
  const std::size_t kept = markLastOccurrences(src, n, keep);
  if (kept < n)
    warn(formatMessage("Reducing %s with %u vertices to %u in line %u", nameOf(),
                       static_cast<unsigned>(n), static_cast<unsigned>(kept), where));
  if (kept < 3) {
    warn(formatMessage("Ignoring %s with %u vertices only in line %u", nameOf(),
                       static_cast<unsigned>(kept), where));
    return reject();
  }

  // src may be our own storage: the copy runs forward and never overtakes it.
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    vertices[k] = src[i];
    snapToGrid(vertices[k], Tolerance);
    ++k;
  }
  vertexCount = static_cast<std::uint16_t>(kept);

  if (collinear(vertices[0], vertices[1], vertices[2])) {
    warn(formatMessage("Ignoring %s with collinear first vertices in line %u", nameOf(), where));
    return reject();
  }
  prepare();
  if (diagnostics) reportShape(*diagnostics);
  return true;
}

// The point test holds for convex planar polygons only; the model's author is
// told which surfaces to split. Once per surface: planarity first.
void Face::reportShape(Diagnostics& diagnostics) const {
  for (std::uint16_t i = 3; i < vertexCount; ++i) {
    if (std::fabs(plane.evaluate(vertices[i])) > PlanarTolerance) {
      diagnostics.warn("%s in line %u is not planar: split it into planar parts", nameOf(),
                       unsigned{line});
      return;
    }
  }
  if (vertexCount < 4) return;
  double turning = 0.0;
  for (std::uint16_t i = 0; i < vertexCount; ++i) {
    const Vector3& before = vertices[(i + vertexCount - 1) % vertexCount];
    const Vector3& at = vertices[i];
    const Vector3& after = vertices[(i + 1) % vertexCount];
    const Vector3 e1 = at - before;
    const Vector3 e2 = after - at;
    // The normal comes from the turn at vertex 1, so a convex polygon turns
    // the same way (positively) at every vertex, once round in all.
    const double turn = dot(plane.normal, cross(e1, e2));
    const double scale = length(e1) * length(e2);
    if (turn < -Tolerance * scale) {
      diagnostics.warn("%s in line %u is not convex: split it into convex parts", nameOf(),
                       unsigned{line});
      return;
    }
    turning += std::atan2(turn, dot(e1, e2));
  }
  if (turning > 2.0 * std::numbers::pi + 1e-3) {
    diagnostics.warn("%s in line %u is not convex: split it into convex parts", nameOf(),
                     unsigned{line});
  }
}

void Face::read(ModelStream& in) {
  line = in.modelLine;
  vertexCount = 0;
  std::uint16_t flags = 0;
  std::uint16_t materialNumber = 0;
  std::uint16_t n = 0;
  if (!in.readUnsigned(flags) || !in.readUnsigned(materialNumber) || !in.readUnsigned(n)) {
    in.reportIncomplete(nameOf());
    return;
  }
  obstructing = (flags & 1) ? 1 : 0;
  passOnce = (flags & 2) ? 1 : 0;
  material = materialNumber;

  // More vertices than a surface keeps are still read, to stay in step.
  std::array<Vector3, MaxVertices> points{};
  for (std::uint16_t i = 0; i < n; ++i) {
    Vector3 p;
    if (!in.readPoint(p)) {
      in.reportIncomplete(nameOf());
      return;
    }
    if (i < MaxVertices) points[i] = p;
  }
  setVertices(points.data(), n, in.diagnostics);
}

bool Face::sameAs(const Entity& other) const {
  const Face* that = nullptr;
  if (other.kind() == kind())
    that = static_cast<const Face*>(&other);
  else if (kind() == KindFace && other.kind() == KindWall)
    that = static_cast<const Wall&>(other).face();
  if (!that) return false;
  if (that->vertexCount != vertexCount) return false;
  for (std::uint16_t i = 0; i < vertexCount; ++i)
    if (!sameVertex(vertices[i], that->vertices[i])) return false;
  return true;
}

void Face::write(std::ostream& out, unsigned /*depth*/) const {
  writeInteger(out, (obstructing ? 1 : 0) | (passOnce ? 2 : 0));
  out.put(' ');
  writeInteger(out, material);
  out.put(' ');
  writeInteger(out, vertexCount);
  for (std::uint16_t i = 0; i < vertexCount; ++i) {
    out << "  ";
    writePoint(out, vertices[i]);
  }
}

void Face::extendBounds(Vector3& min, Vector3& max) const {
  for (std::uint16_t i = 0; i < vertexCount; ++i) veltrox::extendBounds(vertices[i], min, max);
}

void Face::exportDxf(std::ostream& out) const {
  writeDxfFace(out);
}

void Face::writeDxfFace(std::ostream& out) const {
  out << "0\n3DFACE\n8\n0\n";
  for (std::uint16_t i = 0; i < vertexCount; ++i) {
    writeDxfCoordinate(out, 10 + i, vertices[i].x);
    writeDxfCoordinate(out, 20 + i, vertices[i].y);
    writeDxfCoordinate(out, 30 + i, vertices[i].z);
  }
}

void Face::writeDxfPolyline(std::ostream& out) const {
  out << "0\nPOLYLINE\n8\n1\n66\n1\n10\n0.0\n20\n0.0\n30\n0.0\n70\n8\n";
  // The first vertex again at the end closes the outline.
  for (std::uint16_t i = 0; vertexCount > 0 && i <= vertexCount; ++i) {
    const Vector3& v = vertices[i % vertexCount];
    out << "0\nVERTEX\n8\n1\n";
    writeDxfCoordinate(out, 10, v.x);
    writeDxfCoordinate(out, 20, v.y);
    writeDxfCoordinate(out, 30, v.z);
    out << "70\n32\n";
  }
  out << "0\nSEQEND\n";
}

}  // namespace veltrox
