// The hierarchy must change no number of a trace: random rooms are traced
// with the scans over the list and through the hierarchy, and the
// histograms, sums, statistics and hit records must agree bit for bit.
#include "tracer/surface_bvh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "room_text.h"
#include "support/allocation_counter.h"
#include "traced_room.h"
#include "tracer/classic_random.h"

namespace veltrox::testing {
namespace {

// A fixed sequence per seed, the same on every platform.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  double operator()() {
    state_ = state_ * 1664525u + 1013904223u;
    return double(state_ >> 8) / double(1u << 24);
  }
  double between(double a, double b) { return a + (b - a) * (*this)(); }
  int below(int n) { return static_cast<int>((*this)() * n) % n; }

 private:
  std::uint32_t state_;
};

const char* const Materials =
    "1 wall, 0.1 0.1 0.1 0.12 0.15 0.2 0.25 0.3 0.3 0.3, 40, 0.1\n"
    "2 panel, 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3, 12, 0.3\n"
    "3 glass, 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05 0.05, 3, 0.05\n";

// A convex polygon of `n` corners on a circle about `c` in the plane of u, v.
std::vector<Vector3> polygon(const Vector3& c, const Vector3& u, const Vector3& v, double r, int n,
                             Draw& draw) {
  std::vector<double> angles;
  for (int i = 0; i < n; ++i) angles.push_back((i + 0.8 * draw()) * 6.283185307179586 / n);
  std::vector<Vector3> out;
  for (double a : angles) out.push_back(c + u * (r * std::cos(a)) + v * (r * std::sin(a)));
  return out;
}

std::vector<Vector3> rectangle(const Vector3& c, const Vector3& u, const Vector3& v) {
  return {c - u - v, c + u - v, c + u + v, c - u + v};
}

// Closed box with corners a and b.
std::string closedBox(const Vector3& a, const Vector3& b, int material) {
  std::string out;
  out +=
      rooms::face({{a.x, a.y, a.z}, {a.x, b.y, a.z}, {a.x, b.y, b.z}, {a.x, a.y, b.z}}, material);
  out +=
      rooms::face({{b.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}}, material);
  out +=
      rooms::face({{a.x, a.y, a.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}}, material);
  out +=
      rooms::face({{a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}, material);
  out +=
      rooms::face({{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}}, material);
  out +=
      rooms::face({{a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}, material);
  return out;
}

Vector3 randomUnit(Draw& draw) {
  for (;;) {
    const Vector3 v{draw() - 0.5, draw() - 0.5, draw() - 0.5};
    if (length(v) > 0.1) return unit(v);
  }
}

struct RandomRoom {
  std::string text;
  Vector3 size;
};

// A tiled shoebox (coplanar neighbours meeting at shared edges, and at room
// edges and corners), random convex faces, screens (some pass-once),
// interior boxes, a wall with a hole and a door, one source and receivers,
// one of them sometimes outside the room so that separating faces become
// screens.
RandomRoom randomRoom(std::uint32_t seed) {
  Draw draw(seed);
  RandomRoom room;
  // Whole numbers of tiles over whole-metre rooms make edges exactly shared.
  const bool cube = seed % 5 == 0;
  const Vector3 s = cube ? Vector3(6, 6, 6)
                         : Vector3{double(6 + draw.below(5)), double(4 + draw.below(4)),
                                   double(3 + draw.below(2))};
  room.size = s;
  std::string body = rooms::tiledBoxFaces(s, cube ? 2 : 1 + draw.below(4), 1);
  // A tile laid over a wall tile exactly: the same plane twice.
  body += rooms::face({{0, 0, 0}, {0, s.y / 2, 0}, {0, s.y / 2, s.z / 2}, {0, 0, s.z / 2}}, 2);
  const int convex = 2 + draw.below(8);
  for (int i = 0; i < convex; ++i) {
    const Vector3 c{draw.between(1, s.x - 1), draw.between(1, s.y - 1),
                    draw.between(0.8, s.z - 0.8)};
    const Vector3 n = randomUnit(draw);
    const Vector3 u = unit(cross(n, randomUnit(draw)));
    body += rooms::face(polygon(c, u, cross(n, u), draw.between(0.2, 0.7), 3 + draw.below(6), draw),
                        2, draw() < 0.15 ? 2 : 0);
  }
  const int screens = draw.below(4);
  for (int i = 0; i < screens; ++i) {
    const Vector3 c{draw.between(1.5, s.x - 1.5), draw.between(1.5, s.y - 1.5),
                    draw.between(1, s.z - 1)};
    const bool alongX = draw() < 0.5;
    const Vector3 u =
        alongX ? Vector3(0, draw.between(0.3, 1), 0) : Vector3(draw.between(0.3, 1), 0, 0);
    body += rooms::face(rectangle(c, u, {0, 0, draw.between(0.3, 0.9)}), 3, draw() < 0.2 ? 3 : 1);
  }
  const int boxes = draw.below(3);
  for (int i = 0; i < boxes; ++i) {
    const Vector3 a{draw.between(0.5, s.x - 2), draw.between(0.5, s.y - 2),
                    draw.between(0.2, s.z - 1.5)};
    body += closedBox(
        a, a + Vector3(draw.between(0.3, 1.2), draw.between(0.3, 1.2), draw.between(0.3, 1)), 2);
  }
  if (draw() < 0.8) {
    // Parallel panels less than 1e-6 apart or just more, in no order of
    // distance: the co-hit rule then depends on the order of the list.
    const int n = 2 + draw.below(3);
    const double z = draw.between(0.5, s.z - 0.5);
    for (int i = 0; i < n; ++i) {
      const double dz = double(draw.below(4)) * 7e-7;
      body += rooms::face(rectangle({s.x * 0.3, s.y * 0.6, z + dz}, {0.9, 0, 0}, {0, 0.7, 0}),
                          1 + i % 3);
    }
  }
  if (draw() < 0.7) {
    // A partition across the room, at a whole metre, with an opening and a
    // door whose edges lie on the tiles' edges.
    const double x = std::floor(s.x / 2);
    body += " Wall\n" + rooms::face({{x, 0, 0}, {x, s.y, 0}, {x, s.y, s.z}, {x, 0, s.z}}, 1) +
            rooms::face({{x, 1, 1}, {x, 2, 1}, {x, 2, 2}, {x, 1, 2}}, 0, 0, "Hole") +
            rooms::face({{x, s.y - 2, 0}, {x, s.y - 1, 0}, {x, s.y - 1, 2}, {x, s.y - 2, 2}}, 2, 0,
                        "Door") +
            " End\n";
  }
  // The centre of the room, from time to time, so that rays run exactly
  // through shared edges and corners.
  const Vector3 source = cube || draw() < 0.3
                             ? s * 0.5
                             : Vector3{draw.between(0.3, s.x - 0.3), draw.between(0.3, s.y - 0.3),
                                       draw.between(0.3, s.z - 0.3)};
  body += rooms::source(source, source + randomUnit(draw));
  const int receivers = 2 + draw.below(5);
  for (int i = 0; i < receivers; ++i)
    body += rooms::receiver(
        {draw.between(0.2, s.x - 0.2), draw.between(0.2, s.y - 0.2), draw.between(0.2, s.z - 0.2)});
  if (draw() < 0.4) body += rooms::receiver({s.x + 2, s.y / 2, s.z / 2});
  room.text = rooms::model(body);
  return room;
}

struct Outcome {
  SourceTraceStats stats;
  std::vector<std::vector<float>> bands;
  std::string hits;
};

Outcome traceWith(TracedRoom& room, bool literal, const ClassicRandom& random) {
  room.tracer->setLiteralScan(literal);
  threadRandom() = random;
  Outcome out;
  const std::string name = (room.lib().dir.path() / "hits.txt").string();
  room.hits.file = std::fopen(name.c_str(), "w");
  out.stats = room.trace();
  std::fclose(room.hits.file);
  room.hits.file = nullptr;
  out.hits = room.lib().dir.read("hits.txt");
  for (std::uint32_t i = 1; i < room.microphones().capacity(); ++i) {
    const Microphone* m = room.microphones().at(i);
    if (!m) continue;
    std::vector<float> v;
    for (const Spectrum& c : m->histogram.classes()) v.insert(v.end(), c.bands, c.bands + 10);
    for (const Spectrum* sum : {&m->earlySum, &m->lfcSum, &m->leSum, &m->lfSum})
      v.insert(v.end(), sum->bands, sum->bands + 10);
    out.bands.push_back(std::move(v));
  }
  return out;
}

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSame(const Outcome& literal, const Outcome& fast, std::uint32_t seed) {
  SCOPED_TRACE("room " + std::to_string(seed));
  EXPECT_EQ(literal.stats.pyramids, fast.stats.pyramids);
  EXPECT_EQ(literal.stats.escapes, fast.stats.escapes);
  EXPECT_EQ(literal.stats.edges, fast.stats.edges);
  EXPECT_EQ(literal.stats.trapped, fast.stats.trapped);
  EXPECT_EQ(literal.stats.steps, fast.stats.steps);
  EXPECT_TRUE(sameBits(literal.stats.sumLength, fast.stats.sumLength));
  EXPECT_TRUE(sameBits(literal.stats.sumSquares, fast.stats.sumSquares));
  EXPECT_TRUE(sameBits(literal.stats.sumReflections, fast.stats.sumReflections));
  ASSERT_EQ(literal.bands.size(), fast.bands.size());
  for (std::size_t r = 0; r < literal.bands.size(); ++r) {
    ASSERT_EQ(literal.bands[r].size(), fast.bands[r].size()) << "receiver " << r;
    EXPECT_EQ(std::memcmp(literal.bands[r].data(), fast.bands[r].data(),
                          literal.bands[r].size() * sizeof(float)),
              0)
        << "receiver " << r;
  }
  EXPECT_TRUE(literal.hits == fast.hits);
}

// Both node widths, whichever the processor would pick: 8 is built as 4
// where it cannot be walked.
const int Widths[] = {4, 8};

// The room's tracer replaced by one walking a hierarchy of the given width.
void walkWith(TracedRoom& room, const SurfaceBvh& hierarchy) {
  TraceContext context = room.context();
  context.shared = &hierarchy;
  room.tracer = std::make_unique<Tracer>(context);
}

TEST(SurfaceBvh, EightChildrenANodeWhereTheProcessorWalksThem) {
  const RandomRoom spec = randomRoom(3);
  TracedRoom room(spec.text, Materials);
  const SurfaceBvh four(*room.surfaces, 4), eight(*room.surfaces, 8);
  EXPECT_EQ(four.width(), 4);
  EXPECT_EQ(eight.width(), SurfaceBvh::widestNodes());
  if (eight.width() == 8) {
    EXPECT_LT(eight.nodeCount(), four.nodeCount());
  }
}

TEST(SurfaceBvh, RandomRoomsTraceBitForBitAsTheListScans) {
  int edges = 0, screens = 0, hierarchy = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    const RandomRoom spec = randomRoom(seed);
    TracedRoom room(spec.text, Materials, [seed](TraceSettings& s) {
      s.Level = 3;
      s.History = 24;
      s.Time = 2.0;
      s.Diffraction = seed % 3 == 0 ? 1 : 2;
      s.Diffusion = seed % 2;
      s.SaveDiffuseHits = 1;
      s.HitLevel = 3;
      s.RandomizeAfter = seed % 4 == 1 ? 4 : -1;
    });
    ASSERT_GT(room.surfaces->slots.size(), 6u);
    const ClassicRandom random = threadRandom();
    const Outcome literal = traceWith(room, true, random);
    const Outcome fast = traceWith(room, false, random);
    hierarchy += !room.tracer->literalScan();
    expectSame(literal, fast, seed);
    if (!room.tracer->literalScan()) {
      // A tracer reading a hierarchy the run built and shares builds none of
      // its own, with the same outcome, at either width.
      for (const int width : Widths) {
        SCOPED_TRACE("width " + std::to_string(width));
        const SurfaceBvh shared(*room.surfaces, width);
        walkWith(room, shared);
        const Outcome sharing = traceWith(room, false, random);
        EXPECT_EQ(room.tracer->hierarchy(), &shared);
        expectSame(literal, sharing, seed);
        room.tracer.reset();
      }
    }
    edges += literal.stats.edges;
    screens += room.surfaces->obstructingSlots > 0;
  }
  // The rooms do reach the co-hit rule and the screen queries.
  EXPECT_GT(edges, 0);
  EXPECT_GT(screens, 4);
  // Small rooms are scanned over the list either way.
  EXPECT_GT(hierarchy, 16);
}

PyramidCell narrowCell(const Vector3& apex, const Vector3& axis) {
  const Vector3 a = unit(axis);
  const Vector3 side = std::fabs(a.z) < 0.9 ? unit(cross(a, AxisZ)) : unit(cross(a, AxisX));
  const Vector3 up = cross(side, a);
  PyramidCell cell;
  cell.make(apex, a + side * 0.01, a + (side * -0.5 + up * 0.866) * 0.01,
            a + (side * -0.5 - up * 0.866) * 0.01, 0);
  return cell;
}

struct Step {
  int result;
  std::vector<std::uint16_t> walls;
  Vector3 origin, direction;
  Plane plane;
  Spectrum energy;
  bool operator==(const Step& o) const {
    return result == o.result && walls == o.walls &&
           std::memcmp(&origin, &o.origin, sizeof origin) == 0 &&
           std::memcmp(&direction, &o.direction, sizeof direction) == 0 &&
           std::memcmp(&plane, &o.plane, sizeof plane) == 0 &&
           std::memcmp(energy.bands, o.energy.bands, sizeof energy.bands) == 0;
  }
};

Step step(Tracer& t, bool literal, const Vector3& apex, const Vector3& towards) {
  t.setLiteralScan(literal);
  t.start(narrowCell(apex, towards - apex), Spectrum(1.0));
  // Exactly at the target, so that rays meet edges and corners.
  t.pyramid().ray.direction = unit(towards - apex);
  Step s;
  s.result = t.propagate(1);
  for (std::uint16_t i = 0; i < t.hitPath().count(); ++i)
    s.walls.push_back(t.hitPath()[i].wallIndex);
  s.origin = t.pyramid().ray.origin;
  s.direction = t.pyramid().ray.direction;
  s.plane = t.lastReflectionPlane();
  s.energy = t.pyramid().energy;
  return s;
}

// Single steps and blocker counts aimed at the edges, corners and faces of
// random rooms, each asked of both.
TEST(SurfaceBvh, StepsAndBlockerCountsAimedAtEdgesAgreeWithTheListScans) {
  int coHits = 0, mixed = 0, blocked = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const RandomRoom spec = randomRoom(seed);
    TracedRoom room(spec.text, Materials, [](TraceSettings& s) {
      s.Diffraction = 2;
      s.HitLevel = 3;
    });
    for (const int width : Widths) {
      const SurfaceBvh hierarchy(*room.surfaces, width);
      walkWith(room, hierarchy);
      Tracer& t = *room.tracer;
      Draw draw(seed + 1000);
      const Vector3 s = spec.size;
      for (int q = 0; q < 400; ++q) {
        SCOPED_TRACE("room " + std::to_string(seed) + " width " + std::to_string(width) +
                     " query " + std::to_string(q));
        const Vector3 apex{draw.between(0.1, s.x - 0.1), draw.between(0.1, s.y - 0.1),
                           draw.between(0.1, s.z - 0.1)};
        // A point on a line of the room's metre grid: two whole coordinates.
        Vector3 target{std::floor(draw() * (s.x + 1)), std::floor(draw() * (s.y + 1)),
                       std::floor(draw() * (s.z + 1))};
        const int free = draw.below(4);
        if (free == 0) target.x = draw.between(0, s.x);
        if (free == 1) target.y = draw.between(0, s.y);
        if (free == 2) target.z = draw.between(0, s.z);
        if (target == apex) continue;
        const Step literal = step(t, true, apex, target);
        const Step fast = step(t, false, apex, target);
        EXPECT_TRUE(literal == fast) << literal.result << " " << fast.result;
        coHits += literal.result >= 2;
        if (literal.walls.size() >= 2 &&
            !std::is_sorted(literal.walls.rbegin(), literal.walls.rend()))
          ++mixed;
        {
          // The queries through the hierarchy allocate nothing.
          t.setLiteralScan(false);
          HitList list;
          const std::size_t before = allocationCount();
          t.nearestFaces(Ray::between(apex, target), false);
          t.countBlockers(apex, target, true, list, -1);
          t.countBlockers(apex, target, false, list, -1);
          EXPECT_EQ(allocationCount(), before);
        }
        for (const bool all : {false, true}) {
          HitList a, b;
          t.setLiteralScan(true);
          const int ka = t.countBlockers(apex, target, all, a, -1);
          t.setLiteralScan(false);
          const int kb = t.countBlockers(apex, target, all, b, -1);
          EXPECT_EQ(ka, kb);
          ASSERT_EQ(a.count(), b.count());
          for (std::uint16_t i = 0; i < a.count(); ++i) {
            EXPECT_EQ(a[i].polygon, b[i].polygon);
            EXPECT_EQ(a[i].distance, b[i].distance);
          }
          blocked += ka != 0;
        }
      }
      room.tracer.reset();
    }
  }
  EXPECT_GT(coHits, 50);
  EXPECT_GT(blocked, 50);
}

// A room far from the origin, where a float's step is some millimetres:
// tile edges fall between floats, and panels narrower than one float step
// sit between two of them. A box rounded to the nearest float would lose
// the hits near its edges (and the panels whole); rounded outwards, every
// step and blocker count aimed at them agrees with the list scans.
TEST(SurfaceBvh, FacesBetweenTwoFloatsFarFromTheOriginAreNeverSkipped) {
  const Vector3 corner{100000.3, -250000.7, 30000.1};
  const Vector3 size{9, 7, 4};
  std::string body;
  const int n = 3;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double a0 = double(i) / n, a1 = double(i + 1) / n, b0 = double(j) / n,
                   b1 = double(j + 1) / n;
      for (double x : {0.0, size.x})
        body += rooms::face({corner + Vector3(x, a0 * size.y, b0 * size.z),
                             corner + Vector3(x, a1 * size.y, b0 * size.z),
                             corner + Vector3(x, a1 * size.y, b1 * size.z),
                             corner + Vector3(x, a0 * size.y, b1 * size.z)},
                            1);
      for (double y : {0.0, size.y})
        body += rooms::face({corner + Vector3(a0 * size.x, y, b0 * size.z),
                             corner + Vector3(a1 * size.x, y, b0 * size.z),
                             corner + Vector3(a1 * size.x, y, b1 * size.z),
                             corner + Vector3(a0 * size.x, y, b1 * size.z)},
                            1);
      for (double z : {0.0, size.z})
        body += rooms::face({corner + Vector3(a0 * size.x, a0 * size.y, z),
                             corner + Vector3(a1 * size.x, a0 * size.y, z),
                             corner + Vector3(a1 * size.x, a1 * size.y, z),
                             corner + Vector3(a0 * size.x, a1 * size.y, z)},
                            1);
    }
  // Panels 4 mm wide across x (a float step there is 7.8 mm), some of them
  // screens.
  std::vector<Vector3> panels;
  for (int k = 0; k < 6; ++k) {
    const Vector3 low = corner + Vector3(1.5 + 1.1 * k + 0.0001, 1.2 + 0.8 * k, 0.8);
    panels.push_back(low);
    body += rooms::face(
        {low, low + Vector3(0.004, 0, 0), low + Vector3(0.004, 0, 1.5), low + Vector3(0, 0, 1.5)},
        2, k % 2);
  }
  body += rooms::source(corner + Vector3(4.5, 3.5, 2), corner + Vector3(5, 3, 2)) +
          rooms::receiver(corner + Vector3(2, 5, 1.5));
  TracedRoom room(rooms::model(body), Materials, [](TraceSettings& s) { s.HitLevel = 3; });
  for (const int width : Widths) {
    const SurfaceBvh hierarchy(*room.surfaces, width);
    walkWith(room, hierarchy);
    Tracer& t = *room.tracer;
    Draw draw(77);
    int panelHits = 0;
    for (int q = 0; q < 3000; ++q) {
      SCOPED_TRACE("width " + std::to_string(width) + " query " + std::to_string(q));
      const Vector3 apex =
          corner + Vector3(draw.between(0.2, size.x - 0.2), draw.between(0.2, size.y - 0.2),
                           draw.between(0.2, size.z - 0.2));
      Vector3 target;
      if (q % 2 == 0) {
        // Across a panel, edges included.
        const Vector3& low = panels[draw.below(6)];
        target = low + Vector3(0.004 * draw.below(3) / 2.0 + 0.0001 * (draw() - 0.5), 0,
                               draw.between(0, 1.5));
      } else {
        // At a tile edge of a wall.
        target = corner + Vector3(size.x * draw.below(n + 1) / n, size.y * draw(),
                                  size.z * draw.below(n + 1) / n);
      }
      const Step literal = step(t, true, apex, target);
      const Step fast = step(t, false, apex, target);
      EXPECT_TRUE(literal == fast) << literal.result << " " << fast.result;
      panelHits += !literal.walls.empty() && literal.walls.back() >= 6 * n * n;
      for (const bool all : {false, true}) {
        HitList a, b;
        t.setLiteralScan(true);
        const int ka = t.countBlockers(apex, target + (target - apex) * 0.5, all, a, -1);
        t.setLiteralScan(false);
        const int kb = t.countBlockers(apex, target + (target - apex) * 0.5, all, b, -1);
        EXPECT_EQ(ka, kb);
        ASSERT_EQ(a.count(), b.count());
      }
    }
    ASSERT_FALSE(t.literalScan());
    EXPECT_GT(panelHits, 100);
    room.tracer.reset();
  }
}

TEST(SurfaceBvh, TheEnvironmentSelectsTheListScans) {
  const RandomRoom spec = randomRoom(5);
  ::setenv("VELTROX_SCAN", "literal", 1);
  TracedRoom literal(spec.text, Materials);
  ::unsetenv("VELTROX_SCAN");
  TracedRoom fast(spec.text, Materials);
  EXPECT_TRUE(literal.tracer->literalScan());
  EXPECT_FALSE(fast.tracer->literalScan());
}

// A chain of faces each within 1e-6 of the next, longer than the buffers
// hold: the query is left to the list scan, with the same outcome.
TEST(SurfaceBvh, AStackOfCoincidentFacesOverflowsIntoTheListScan) {
  std::string body = rooms::boxFaces({4, 4, 4}, 1);
  // Listed farthest first from the source, each 5e-7 nearer than the one
  // before: the rule replaces and extends its nearest face all along them.
  for (int i = 0; i < 80; ++i) {
    const double x = 2 + (79 - i) * 5e-7;
    body += rooms::face({{x, 0.5, 0.5}, {x, 3.5, 0.5}, {x, 3.5, 3.5}, {x, 0.5, 3.5}}, 1 + i % 3);
  }
  body += rooms::source({1, 1.9, 2.1}, {2, 2, 2}) + rooms::receiver({3, 2.2, 1.7}) +
          rooms::receiver({0.5, 3, 3});
  TracedRoom room(rooms::model(body), Materials, [](TraceSettings& s) {
    s.Level = 2;
    s.History = 10;
    s.HitLevel = 3;
  });
  const ClassicRandom random = threadRandom();
  const Outcome literal = traceWith(room, true, random);
  const Outcome fast = traceWith(room, false, random);
  expectSame(literal, fast, 0);
  // Straight at the chain: more hits than the buffer holds, reported as such.
  const Ray ray = Ray::between({1, 2, 2}, {3, 2.1, 2.05});
  for (const int width : Widths) {
    const SurfaceBvh bvh(*room.surfaces, width);
    SlotHit hits[SurfaceBvh::MaxHits];
    EXPECT_EQ(
        bvh.nearestHits(
            ray, NotFound,
            [&](std::uint32_t s, double t) { return room.tracer->faceHitAt(ray, s, t, false); },
            hits),
        -1);
  }
  for (const Vector3& target : {Vector3(3, 2.1, 2.05), Vector3(3, 1, 3), Vector3(3, 2, 2)})
    EXPECT_TRUE(step(*room.tracer, true, {1, 2, 2}, target) ==
                step(*room.tracer, false, {1, 2, 2}, target));
}

}  // namespace
}  // namespace veltrox::testing
