/*
 * Checks how the generator splits the sphere of directions into pyramid cells, which directions a
 * pyramid's shape accepts, and the balloon and escaped-ray files. Cells come one at a time from
 * next(), which returns null when it has no more; level -1 replays a logged ray instead of
 * splitting the sphere. Shapes are held against slower reckonings written out here, through chains
 * of mirrorings and reversals that carry their state from step to step. Tests that touch files or
 * message boxes first set up a ScopedLibrary, and read a written file only after its writer has
 * left its scope.
 */
#include "tracer/pyramid_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "run/messages.h"
#include "support/scoped_library.h"
#include "tracer/balloon_file.h"
#include "tracer/classic_random.h"
#include "tracer/escaped_ray_log.h"
#include "tracer/pyramid_shape.h"
#include "tracer/tracer.h"

namespace veltrox {
namespace {

using testing::ScopedLibrary;

const std::map<std::string, std::string> Ini{{"VELTROX.INI", "[Parameters]\n"}};

// Solid angle of the spherical triangle spanned by three unit directions
// (Van Oosterom and Strackee), independent of the tracer's own geometry.
double solidAngle(const PyramidShape& s) {
  const Vector3 &a = s.edge[0], &b = s.edge[1], &c = s.edge[2];
  // The absolute value makes the result independent of the order of the edges, which differs from
  // cell to cell.
  const double num = std::fabs(dot(a, cross(b, c)));
  const double den = 1.0 + dot(a, b) + dot(b, c) + dot(c, a);
  // atan2 stays right where den is zero or negative, as for very wide triangles. For an octant num
  // and den are both 1, so the angle is 2 · π/4 = π/2.
  return 2.0 * std::atan2(num, den);
}

// Runs a generator dry for a source at {1, 2, 3} and copies each cell in the order handed out. The
// false argument leaves out the balloon file, which the Balloon tests turn on.
std::vector<PyramidCell> allCells(std::int32_t level) {
  PyramidGenerator gen({1, 2, 3}, level, false, boxDiagnostics());
  std::vector<PyramidCell> cells;
  while (const PyramidCell* c = gen.next()) cells.push_back(*c);
  return cells;
}

void expectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-15);
  EXPECT_NEAR(a.y, b.y, 1e-15);
  EXPECT_NEAR(a.z, b.z, 1e-15);
}

TEST(PyramidGenerator, LevelZeroHandsOutTheOctantsFromCellSevenDown) {
  const auto cells = allCells(0);
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells[0].shape.edge[0], Vector3(0, -1, 0));
  EXPECT_EQ(cells[0].shape.edge[1], Vector3(1, 0, 0));
  EXPECT_EQ(cells[0].shape.edge[2], Vector3(0, 0, 1));
  EXPECT_EQ(cells[7].shape.edge[0], Vector3(1, 0, 0));
  EXPECT_EQ(cells[7].shape.edge[1], Vector3(0, 1, 0));
  EXPECT_EQ(cells[7].shape.edge[2], Vector3(0, 0, -1));
  for (const auto& c : cells) {
    // The apex is not the source {1, 2, 3} itself but lies a ten-thousandth or so beside it on
    // each axis. The comparison is exact, so a change of that shift shows up here.
    EXPECT_EQ(c.apex, Vector3(1.0001, 2.0002, 3.0003));
    EXPECT_NEAR(solidAngle(c.shape), std::numbers::pi / 2, 1e-12);
  }
}

// Level 0's first cell has the edges (0,-1,0), (1,0,0), (0,0,1). The side between the last two is
// cut at its middle, (h,0,h), which becomes the first edge of both halves. The half with the old
// third edge comes first. Only the new edge is rounded, so the others are compared exactly.
TEST(PyramidGenerator, LevelOneHalvesAcrossTheEdgeOppositeTheFirst) {
  const auto cells = allCells(1);
  ASSERT_EQ(cells.size(), 16u);
  const double h = std::sqrt(0.5);
  expectNear(cells[0].shape.edge[0], {h, 0, h});
  EXPECT_EQ(cells[0].shape.edge[1], Vector3(0, 0, 1));
  EXPECT_EQ(cells[0].shape.edge[2], Vector3(0, -1, 0));
  expectNear(cells[1].shape.edge[0], {h, 0, h});
  EXPECT_EQ(cells[1].shape.edge[1], Vector3(0, -1, 0));
  EXPECT_EQ(cells[1].shape.edge[2], Vector3(1, 0, 0));
  for (const auto& c : cells) {
    EXPECT_EQ(c.level, 1);
    EXPECT_NEAR(solidAngle(c.shape), std::numbers::pi / 4, 1e-12);
  }
}

TEST(PyramidGenerator, EveryLevelCoversTheSphereOnce) {
  for (std::int32_t level : {0, 1, 2, 5, 10}) {
    const auto cells = allCells(level);
    ASSERT_EQ(static_cast<std::int32_t>(cells.size()), PyramidGenerator::pyramidCount(level))
        << level;
    double sum = 0;
    // The start values lie outside what a cell can have: none is larger than an octant's π/2, so
    // the first cell replaces both.
    double smallest = 10, largest = 0;
    for (const auto& c : cells) {
      const double w = solidAngle(c.shape);
      sum += w;
      smallest = std::min(smallest, w);
      largest = std::max(largest, w);
    }
    // A gap would pull the sum below 4π and an overlap would push it above.
    EXPECT_NEAR(sum, 4 * std::numbers::pi, 1e-9) << level;
    // Halving a spherical triangle at the middle of a side need not give equal angles, so cells of
    // one level differ in size; the bound limits by how much.
    EXPECT_LT(largest / smallest, 1.6) << level;
  }
  EXPECT_EQ(PyramidGenerator::pyramidCount(10), 8192);
}

// What the results files report as traced per source.
TEST(PyramidGenerator, PyramidCountFollowsTheLevel) {
  // The count is 8 · 2^level: 8 octants at level 0, 64 at level 3. Level -1 stands for a single
  // replayed ray, and a level too high for the count gives 0.
  EXPECT_EQ(PyramidGenerator::pyramidCount(0), 8);
  EXPECT_EQ(PyramidGenerator::pyramidCount(3), 64);
  EXPECT_EQ(PyramidGenerator::pyramidCount(-1), 1);
  EXPECT_EQ(PyramidGenerator::pyramidCount(32), 0);
}

TEST(PyramidGenerator, ATooHighLevelTracesNothingAndSaysSo) {
  ScopedLibrary lib(Ini);
  // 8 << 27 is 2^30, which a signed 32-bit integer still holds. Level 28 would need 2^31, one more
  // than its largest value.
  EXPECT_EQ(PyramidGenerator::pyramidCount(27), 8 << 27);
  EXPECT_EQ(PyramidGenerator::pyramidCount(28), 0);
  EXPECT_EQ(PyramidGenerator::pyramidCount(40), 0);
  PyramidGenerator gen({0, 0, 0}, 28, false, boxDiagnostics());
  EXPECT_EQ(gen.next(), nullptr);
  ASSERT_EQ(lib.windows.boxes.size(), 1u);
  EXPECT_EQ(lib.windows.boxes[0].caption, "WARNING");
  EXPECT_EQ(lib.windows.boxes[0].text, "Level 28 is too high (max. 27): no pyramids are traced");
}

TEST(PyramidShape, OctantAcceptsItsInteriorAndRejectsWrongSignsAtOnce) {
  PyramidShape s;
  s.set({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_TRUE(s.containsDirection(unit({1, 2, 3})));
  EXPECT_TRUE(s.containsDirection(unit({1, 1, 1})));
  EXPECT_FALSE(s.containsDirection(unit({-0.001, 1, 1})));
  // By area alone this direction would pass, since it adds far less than the 1e-6 allowance. The
  // sign of z against the axis turns it away.
  EXPECT_FALSE(s.containsDirection(unit({1, 1, -1e-9})));
  // On the shared face of two octants both accept: the tip area carries 1e-6.
  PyramidShape neighbour;
  neighbour.set({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  // x is exactly 0, so its product with either axis is 0 and not negative, and neither octant's
  // sign check rejects it.
  const Vector3 shared = unit({0, 1, 1});
  EXPECT_TRUE(s.containsDirection(shared));
  EXPECT_TRUE(neighbour.containsDirection(shared));
}

TEST(PyramidShape, MirrorAndReverseKeepTheTipArea) {
  PyramidShape s;
  s.set({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const double area = s.tipArea;
  // The tips of an octant's edges form an equilateral triangle of side √2, whose area is √3/2; the
  // rest is the fixed allowance.
  EXPECT_NEAR(area, std::sqrt(3.0) / 2 + 1e-6, 1e-15);
  // Edges are directions, so only the plane's normal matters to them and not that it lies at x =
  // 5.
  s.mirror(Plane::fromNormalAndPoint({1, 0, 0}, {5, 0, 0}));
  EXPECT_EQ(s.edge[0], Vector3(-1, 0, 0));
  EXPECT_EQ(s.edge[1], Vector3(0, 1, 0));
  EXPECT_EQ(s.edge[2], Vector3(0, 0, 1));
  // Exact equality: the area is carried along, not worked out again from the mirrored edges, so
  // the allowance cannot drift over many reflections.
  EXPECT_EQ(s.tipArea, area);
  EXPECT_TRUE(s.containsDirection(unit({-1, 1, 1})));
  EXPECT_FALSE(s.containsDirection(unit({1, 1, 1})));
  s.reverse();
  EXPECT_TRUE(s.containsDirection(unit({1, -1, -1})));
  EXPECT_NEAR(s.axis.y, -1 / std::sqrt(3.0), 1e-15);
}

// The receiver test as the areas and roots give it, from values worked out
// afresh: what the shape's shortcuts (stale values brought up to date, the
// radius compared in squares, directions turned away before they are made
// unit) must answer to the bit.
bool plainContains(PyramidShape s, const Vector3& d) {
  // The shape is a copy, so bringing it up to date here leaves the caller's shape stale, and
  // containsToward still has to cope with that itself.
  s.refresh();
  const Vector3 v = unit(d);
  if (v.x * s.axis.x < 0.0 || v.y * s.axis.y < 0.0 || v.z * s.axis.z < 0.0) return false;
  const double g = dot(v, s.tipPlane.normal);
  // A direction nearly parallel to the tip plane would divide by almost nothing below. Written as
  // a negation, the test also rejects a NaN.
  if (!(std::fabs(g) >= Tolerance)) return false;
  // The point where the direction's line meets the tip plane: normal · p + d = 0 gives the factor
  // -d / g.
  const Vector3 p = v * (-s.tipPlane.d / g);
  double radius = 0.0;
  for (const Vector3& e : s.edge) radius = std::max(radius, distance(s.centroid, e));
  if (distance(s.centroid, p) > radius) return false;
  // Inside the tip the three partial areas add up to the whole, outside to more. For the octant
  // and {1, 1, 1}, p is (1/3, 1/3, 1/3) and each part is √3/6, together √3/2, which is within
  // tipArea.
  return triangleArea(p, s.edge[0], s.edge[1]) + triangleArea(p, s.edge[1], s.edge[2]) +
             triangleArea(p, s.edge[2], s.edge[0]) <=
         s.tipArea;
}

TEST(PyramidShape, TheReceiverTestAnswersAsTheAreasDoAfterMirrorsAndReversals) {
  ScopedLibrary lib(Ini);
  ClassicRandom draw(7);
  const auto fraction = [&draw] { return draw.next() / 32768.0; };
  const Plane planes[] = {Plane::fromNormalAndPoint(unit({1, 0.2, 0}), {3, 0, 0}),
                          Plane::fromNormalAndPoint({0, 0, 1}, {0, 0, 2}),
                          Plane::fromNormalAndPoint(unit({-0.3, 1, 0.5}), {0, 1, 0})};
  PyramidGenerator generator({0, 0, 0}, 3, false, boxDiagnostics());
  int inside = 0, checked = 0;
  while (const PyramidCell* cell = generator.next()) {
    PyramidShape s = cell->shape;
    for (int step = 0; step < 6; ++step) {
      for (int k = 0; k < 40; ++k) {
        // Near the corners and edges as well as well inside and outside.
        const double a = k % 4 == 1 ? 1.0 - 1e-3 * fraction() : fraction();
        const double b = fraction() * (1.0 - a);
        // Without the last term a, b and c would all be non-negative and the direction inside. The
        // term shifts c by at most 5e-7, about the size of the allowance, or by up to 0.2, so some
        // directions fall outside.
        const double c = 1.0 - a - b + (fraction() - 0.5) * (k % 4 < 2 ? 1e-6 : 0.4);
        const Vector3 d = (s.edge[k % 3] * a + s.edge[(k + 1) % 3] * b + s.edge[(k + 2) % 3] * c) *
                          std::pow(10.0, 6 * fraction() - 3);
        // The zero vector has no direction, and plainContains could not make it unit.
        if (d == Origin) continue;
        const bool expected = plainContains(s, d);
        EXPECT_EQ(s.containsToward(d), expected);
        inside += expected;
        ++checked;
      }
      if (step % 3 == 2)
        s.reverse();
      else
        s.mirror(planes[(step + cell->level) % 3]);
    }
  }
  // Equality would prove little if nearly all the answers were the same, so each answer must come
  // up in at least about a tenth of the cases.
  EXPECT_GT(inside, checked / 10);
  EXPECT_LT(inside, checked * 9 / 10);
}

// The edge planes' verdicts against the areas' on shapes of every kind:
// generated cells, thin, tiny, flat and hemispherical ones, three equal
// edges, under both allowances, through mirrorings in unit and not quite
// unit normals and reversals, at directions on and about the allowance's
// border along edges and at corners, far away and straight behind.
TEST(PyramidShape, TheEdgePlanesAnswerAsTheAreasOnEveryKindOfShape) {
  ScopedLibrary lib(Ini);
  std::mt19937_64 bits(11);
  // The top 53 of 64 bits, scaled by 2^-53, give values from 0 up to but not including 1, each
  // exact in a double.
  const auto fraction = [&bits] { return double(bits() >> 11) * 0x1p-53; };
  const auto signedFraction = [&] { return 2.0 * fraction() - 1.0; };
  const auto direction = [&] {
    return unit({signedFraction(), signedFraction(), signedFraction() + 1e-3});
  };
  // mostlyDecided marks the families where the edge planes must settle every clear direction by
  // themselves; in the others they may leave some to the areas.
  struct Family {
    const char* name;
    std::vector<PyramidShape> shapes;
    bool mostlyDecided;
  };
  std::vector<Family> families;
  // Takes one cell in `every`: 14 of the 512 at level 6 and 32 of the 131072 at level 14. The odd
  // strides alternate between the two halves of the last split.
  const auto cellsOf = [](std::int32_t level, std::size_t every) {
    std::vector<PyramidShape> shapes;
    std::size_t k = 0;
    for (const PyramidCell& c : allCells(level))
      if (k++ % every == 0) shapes.push_back(c.shape);
    return shapes;
  };
  families.push_back({"level 0", cellsOf(0, 1), true});
  families.push_back({"level 6", cellsOf(6, 37), true});
  families.push_back({"level 14", cellsOf(14, 4099), true});
  const auto made = [](const Vector3& a, const Vector3& b, const Vector3& c) {
    PyramidShape s;
    s.set(unit(a), unit(b), unit(c));
    return s;
  };
  families.push_back({"thin",
                      {made({1, 0, 0.01}, {1, 0, -0.01}, {1, 1e-5, 0}),
                       made({1, 0, 0.01}, {1, 0, -0.01}, {1, 1e-9, 0}),
                       made({0.3, 1, 0.01}, {0.3, 1, -0.01}, {0.3, 1.0001, 0.01})},
                      false});
  families.push_back({"small",
                      {made({1, 0, 1e-7}, {1, 1e-7, 0}, {1, 0, 0}),
                       made({1, 2, 3}, {1, 2 + 1e-8, 3}, {1, 2, 3 + 1e-8}),
                       made({1, 0, 1e-12}, {1, 1e-12, 0}, {1, 0, 0})},
                      false});
  std::vector<PyramidShape> wide;
  // Three edges evenly spaced about the z axis, each at this angle from it; at 89.9 degrees the
  // pyramid is almost a half-space.
  for (double degrees : {60.0, 80.0, 89.9}) {
    const double r = degrees * std::numbers::pi / 180;
    Vector3 e[3];
    for (int k = 0; k < 3; ++k)
      e[k] = {std::sin(r) * std::cos(2 * std::numbers::pi * k / 3),
              std::sin(r) * std::sin(2 * std::numbers::pi * k / 3), std::cos(r)};
    wide.push_back(made(e[0], e[1], e[2]));
  }
  families.push_back({"wide", wide, false});
  families.push_back({"one ray", {made({0, 0.6, 0.8}, {0, 0.6, 0.8}, {0, 0.6, 0.8})}, false});
  for (Family& f : families) {
    // The count is taken before the loop because the loop appends to the same vector. Each shape
    // is then tested twice, with the allowance from set() and with the tracer's relative one.
    const std::size_t n = f.shapes.size();
    for (std::size_t i = 0; i < n; ++i) {
      PyramidShape physical = f.shapes[i];
      physical.tipArea = triangleArea(physical.edge[0], physical.edge[1], physical.edge[2]) *
                         (1.0 + Tracer::RelativeTipAllowance);
      f.shapes.push_back(physical);
    }
  }
  int checked = 0, inside = 0;
  for (const Family& f : families) {
    int clear = 0, decided = 0;
    for (PyramidShape s : f.shapes) {
      for (int step = 0; step < 40; ++step) {
        // A point with coordinate -t beyond one edge and the others non-negative has partial areas
        // summing to area · (1 + 2t). Setting that equal to tipArea gives t = (tipArea - area) /
        // (2 · area), about 5.8e-7 for an octant. Three equal edges have no area, hence the
        // fallback.
        const double area = triangleArea(s.edge[0], s.edge[1], s.edge[2]);
        // The coordinate at which the allowance's border lies.
        const double border = area > 0 ? (s.tipArea - area) / (2 * area) : 1.0;
        for (int k = 0; k < 120; ++k) {
          double beta[3];
          const int kind = k % 6;
          bool isClear = false;
          if (kind == 0) {
            // Well inside or well outside.
            beta[0] = signedFraction() * 2;
            // With beta[0] below 1, the other two coordinates share the rest without going
            // negative, so the sign of beta[0] alone tells the side: -0.5 leaves 1.5 to share and
            // lies outside.
            beta[1] = fraction() * (1 - beta[0]);
            isClear = std::fabs(beta[0]) > 0.01 && beta[1] > 0.01 &&
                      std::fabs(1 - beta[0] - beta[1]) > 0.01;
          } else if (kind <= 3) {
            // About an edge: at the border, or on the edge itself, give or
            // take a few units of the last place up to a thousandth.
            const double at = kind == 1 ? -border : kind == 2 ? 0.0 : border;
            beta[0] = at * (1 + signedFraction() * std::pow(10.0, -16 * fraction())) +
                      signedFraction() * std::pow(10.0, -3 - 13 * fraction());
            beta[1] = fraction() * (1 - beta[0]);
          } else if (kind == 4) {
            // About a corner, at the border or just inside.
            const double at = k % 4 == 0 ? 0.0 : -border;
            beta[0] = (fraction() - 0.5) * std::pow(10.0, -3 - 13 * fraction()) + at;
            beta[1] = (fraction() - 0.5) * std::pow(10.0, -3 - 13 * fraction()) + at;
          } else {
            // Far away.
            beta[0] = signedFraction() * std::pow(10.0, 6 * fraction());
            beta[1] = signedFraction() * std::pow(10.0, 6 * fraction());
          }
          // Coordinates that sum to one place the point in the plane of the tip; the scaling below
          // changes only its length or turns it backwards.
          beta[2] = 1 - beta[0] - beta[1];
          const int first = k % 3;
          Vector3 d = s.edge[first] * beta[0] + s.edge[(first + 1) % 3] * beta[1] +
                      s.edge[(first + 2) % 3] * beta[2];
          d = d * (std::pow(10.0, 6 * fraction() - 3) * (k % 7 == 0 ? -1 : 1));
          if (k % 11 == 0) d = direction();
          if (d == Origin) continue;
          const bool expected = plainContains(s, d);
          ASSERT_EQ(s.containsToward(d), expected)
              << f.name << " step " << step << " kind " << kind << " " << beta[0] << " " << beta[1];
          inside += expected;
          ++checked;
          // Every eleventh direction was replaced by a random one, so isClear no longer describes
          // it.
          if (isClear && k % 11 != 0) {
            ++clear;
            // A side of 0 means that the edge planes give no verdict and leave it to the areas.
            decided += s.edgeSide(d) != 0;
          }
        }
        // Over 40 steps this makes 4 reversals, 3 mirrorings in a normal slightly too long, and
        // ordinary mirrorings otherwise. The shape is never set afresh, so rounding builds up as
        // it does along a long path.
        if (step % 9 == 8)
          s.reverse();
        else if (step % 13 == 12)
          s.mirror(Plane(unit(direction()) * (1 + 1e-12), 0.0, true));
        else
          s.mirror(Plane::fromNormalAndPoint(direction(), {1, 2, 3}));
      }
    }
    // The generated cells leave only directions near their borders to the
    // areas.
    if (f.mostlyDecided) {
      EXPECT_EQ(decided, clear) << f.name;
    }
  }
  EXPECT_GT(inside, checked / 20);
  EXPECT_LT(inside, checked * 19 / 20);
}

TEST(Balloon, LevelZeroWritesTheEightOctantTriangles) {
  ScopedLibrary lib(Ini);
  {
    PyramidGenerator gen({0, 0, 0}, 0, true, boxDiagnostics());
    // Triangles are written as cells are handed out, so the generator has to run dry; the closing
    // line comes when it goes out of scope.
    while (gen.next()) {
    }
  }
  std::istringstream in(lib.dir.read(BalloonFileName));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "EntityList");
  // Each corner is an edge of the cell times 10, in the order of the cells: (0,-1,0) becomes 0 -10
  // 0.
  EXPECT_EQ(lines[1], " Face 0 0 3  0 -10 0  10 0 0  0 0 10");
  EXPECT_EQ(lines[8], " Face 0 0 3  10 0 0  0 10 0  0 0 -10");
  EXPECT_EQ(lines[9], "End");
}

TEST(Balloon, AnEarlyEndStillClosesTheList) {
  ScopedLibrary lib(Ini);
  {
    PyramidGenerator gen({0, 0, 0}, 2, true, boxDiagnostics());
    gen.next();
    gen.next();
  }
  // Two cells of the 32 were drawn, hence two faces. Both start with the newest cut, (0,-h,h) with
  // h = √0.5, written to six digits as 7.07107.
  EXPECT_EQ(lib.dir.read(BalloonFileName),
            "EntityList\n Face 0 0 3  0 -7.07107 7.07107  0 -10 0  7.07107 0 7.07107\n"
            " Face 0 0 3  0 -7.07107 7.07107  7.07107 0 7.07107  0 0 10\nEnd\n");
}

TEST(EscapedRays, TheLogIsReplayedFromItsFirstRay) {
  ScopedLibrary lib(Ini);
  {
    EscapedRayLog log;
    log.open();
    // Ray::along takes the direction first and the starting point second, while the log line has
    // the point first.
    log.add(Ray::along({0, 0.6, 0.8}, {1.5, -2, 1e-7}));
    log.add(Ray::along({1, 0, 0}, {9, 9, 9}));
  }
  EXPECT_EQ(lib.dir.read(EscapedRayFileName),
            "Entitylist\n Ray 1.5 -2 1e-07 0 0.6 0.8\n Ray 9 9 9 1 0 0\nEnd\n");
  // The source {5, 5, 5} plays no part in a replay: the apex is the logged point, without the
  // shift an ordinary cell gets.
  PyramidGenerator gen({5, 5, 5}, -1, false, boxDiagnostics());
  const PyramidCell* cell = gen.next();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->apex, Vector3(1.5, -2, 1e-7));
  EXPECT_EQ(cell->level, -1);
  for (const Vector3& e : cell->shape.edge) EXPECT_EQ(e, unit({0, 0.6, 0.8}));
  // A single ray reports no receivers.
  EXPECT_FALSE(cell->shape.containsDirection(unit({0, 0.6, 0.8})));
  EXPECT_EQ(gen.next(), nullptr);
  EXPECT_TRUE(lib.windows.boxes.empty());
}

TEST(EscapedRays, AClosedLogHasOnlyItsFrameAndAMissingOrShortLogReplaysNothing) {
  ScopedLibrary lib(Ini);
  {
    EscapedRayLog log;
    log.open();
  }
  EXPECT_EQ(lib.dir.read(EscapedRayFileName), "Entitylist\nEnd\n");
  {
    PyramidGenerator gen({0, 0, 0}, -1, false, boxDiagnostics());
    EXPECT_EQ(gen.next(), nullptr);
  }
  // Five numbers where a record needs six: the ray is incomplete and is treated like a log without
  // any ray.
  lib.dir.write(EscapedRayFileName, "Entitylist\r\n Ray 1 2 3 0 0\r\n");
  {
    PyramidGenerator gen({0, 0, 0}, -1, false, boxDiagnostics());
    EXPECT_EQ(gen.next(), nullptr);
  }
  std::filesystem::remove(lib.dir.path() / EscapedRayFileName);
  {
    PyramidGenerator gen({0, 0, 0}, -1, false, boxDiagnostics());
    EXPECT_EQ(gen.next(), nullptr);
  }
  // One box for each generator, in the order above: the empty log, the short one and the missing
  // one.
  ASSERT_EQ(lib.windows.boxes.size(), 3u);
  EXPECT_EQ(lib.windows.boxes[0].text, "Can't replay a ray: no complete Ray record in escaped.ray");
  EXPECT_EQ(lib.windows.boxes[1].text, "Can't replay a ray: no complete Ray record in escaped.ray");
  EXPECT_EQ(lib.windows.boxes[2].text, "Can't replay a ray: escaped.ray not found");
}

TEST(ClassicRandom, EachThreadStartsAtOneAndRunsOn) {
  std::vector<int> draws;
  // A fresh thread is needed because this one may have drawn already. join() ends it before draws
  // is read.
  std::thread([&] {
    for (int i = 0; i < 5; ++i) draws.push_back(threadRandom().next());
  }).join();
  EXPECT_EQ(draws, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  // Were the generator shared, this thread would go on with a sixth number instead of starting at
  // 41 again.
  std::thread([&] { EXPECT_EQ(threadRandom().next(), 41); }).join();
}

}  // namespace
}  // namespace veltrox
