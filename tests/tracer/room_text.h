// Model texts of small test rooms, shared by the tracer's tests and its
// benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/geometry.h"

namespace veltrox::rooms {

// Exact enough to read back the same double; `before` goes in front.
inline std::string number(double v, const char* before = "") {
  char text[48];
  std::snprintf(text, sizeof text, "%s%.17g", before, v);
  return text;
}

inline std::string point(const Vector3& p) {
  return number(p.x) + " " + number(p.y) + " " + number(p.z);
}

inline std::string face(const std::vector<Vector3>& vertices, int material = 0, int flags = 0,
                        const char* keyword = "Face") {
  std::string s = std::string(" ") + keyword + " " + std::to_string(flags) + " " +
                  std::to_string(material) + " " + std::to_string(vertices.size());
  for (const Vector3& v : vertices) s += "  " + point(v);
  return s + "\n";
}

inline std::string source(const Vector3& p, const Vector3& aim, const char* speaker = "*.spk") {
  return " Source " + point(p) + " " + point(aim) + " 0 " + speaker + "\n";
}

inline std::string receiver(const Vector3& p, const Vector3& aim) {
  return " Receiver " + point(p) + " " + point(aim) + "\n";
}
inline std::string receiver(const Vector3& p) {
  return receiver(p, p + Vector3(1, 0, 0));
}

// The six faces of the box [0, size], each given as an axis-aligned
// rectangle; the faces are written in the order x=0, x=max, y=0, y=max,
// z=0, z=max with materials first, first + step, ... first + 5 step.
inline std::string boxFaces(const Vector3& s, int firstMaterial = 0, int step = 0) {
  std::string out;
  out += face({{0, 0, 0}, {0, s.y, 0}, {0, s.y, s.z}, {0, 0, s.z}}, firstMaterial + 0 * step);
  out +=
      face({{s.x, 0, 0}, {s.x, 0, s.z}, {s.x, s.y, s.z}, {s.x, s.y, 0}}, firstMaterial + 1 * step);
  out += face({{0, 0, 0}, {0, 0, s.z}, {s.x, 0, s.z}, {s.x, 0, 0}}, firstMaterial + 2 * step);
  out +=
      face({{0, s.y, 0}, {s.x, s.y, 0}, {s.x, s.y, s.z}, {0, s.y, s.z}}, firstMaterial + 3 * step);
  out += face({{0, 0, 0}, {s.x, 0, 0}, {s.x, s.y, 0}, {0, s.y, 0}}, firstMaterial + 4 * step);
  out +=
      face({{0, 0, s.z}, {0, s.y, s.z}, {s.x, s.y, s.z}, {s.x, 0, s.z}}, firstMaterial + 5 * step);
  return out;
}

// The box with each wall cut into an n × n grid of rectangles.
inline std::string tiledBoxFaces(const Vector3& s, int n, int material = 0) {
  std::string out;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double a0 = double(i) / n, a1 = double(i + 1) / n, b0 = double(j) / n,
                   b1 = double(j + 1) / n;
      for (double x : {0.0, s.x})
        out += face({{x, a0 * s.y, b0 * s.z},
                     {x, a1 * s.y, b0 * s.z},
                     {x, a1 * s.y, b1 * s.z},
                     {x, a0 * s.y, b1 * s.z}},
                    material);
      for (double y : {0.0, s.y})
        out += face({{a0 * s.x, y, b0 * s.z},
                     {a1 * s.x, y, b0 * s.z},
                     {a1 * s.x, y, b1 * s.z},
                     {a0 * s.x, y, b1 * s.z}},
                    material);
      for (double z : {0.0, s.z})
        out += face({{a0 * s.x, b0 * s.y, z},
                     {a1 * s.x, b0 * s.y, z},
                     {a1 * s.x, b1 * s.y, z},
                     {a0 * s.x, b1 * s.y, z}},
                    material);
    }
  return out;
}

// Small triangular panels scattered through the box's inner half, at
// positions and tilts drawn from a fixed sequence so that every build is
// the same room.
inline std::string scatteredPanels(const Vector3& s, int count, double size, int material = 0) {
  std::uint32_t state = 12345;
  auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
  };
  std::string out;
  for (int i = 0; i < count; ++i) {
    const Vector3 c{s.x * (0.25 + 0.5 * draw()), s.y * (0.25 + 0.5 * draw()),
                    s.z * (0.25 + 0.5 * draw())};
    const Vector3 u = unit({draw() - 0.5, draw() - 0.5, draw() - 0.5});
    Vector3 v = cross(u, unit({draw() - 0.5, draw() - 0.5, draw() - 0.5}));
    v = unit(v);
    out += face({c + u * size, c + v * size, c - u * size - v * size}, material);
  }
  return out;
}

inline std::string model(const std::string& body) {
  return "EntityList\n" + body + "End\n";
}

}  // namespace veltrox::rooms
