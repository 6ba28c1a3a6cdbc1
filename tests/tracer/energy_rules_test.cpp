// The physical energy rules held against room acoustics derived here: the
// diffuse rain of one Lambert face, the exact image-source sum of a box with
// mirror walls, the diffuse-field level and Eyring's decay of a box whose
// walls scatter everything, and results that do not depend on Level.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "room_text.h"
#include "support/iso_air.h"
#include "traced_room.h"
#include "tracer/source_trace.h"

namespace veltrox {
namespace {

using testing::TracedRoom;
constexpr double Pi = std::numbers::pi;
constexpr double Power = 1e11;  // the 110 dB of a source without speaker data
constexpr Vector3 Offset{0.0001, 0.0002, 0.0003};

double soundSpeed() {
  return 20.05 * std::sqrt(20 + 273.16);
}

// A pyramid of three unit edges round `axis`, `width` wide.
PyramidCell narrowCell(const Vector3& apex, const Vector3& axis, double width = 0.05) {
  const Vector3 a = unit(axis);
  const Vector3 side = unit(cross(a, std::fabs(a.z) < 0.9 ? AxisZ : AxisX));
  const Vector3 up = cross(side, a);
  const double c = std::cos(2 * Pi / 3), s = std::sin(2 * Pi / 3);
  PyramidCell cell;
  cell.make(apex, a + side * width, a + (side * c + up * s) * width,
            a + (side * c - up * s) * width, 0);
  return cell;
}

// The solid angle of a spherical triangle by L'Huilier's theorem.
double solidAngle(const Vector3& a, const Vector3& b, const Vector3& c) {
  const double A = std::acos(dot(b, c)), B = std::acos(dot(c, a)), C = std::acos(dot(a, b));
  const double s = (A + B + C) / 2;
  return 4 * std::atan(std::sqrt(std::tan(s / 2) * std::tan((s - A) / 2) * std::tan((s - B) / 2) *
                                 std::tan((s - C) / 2)));
}

TEST(EnergyRules, AFaceThatScattersEverythingRainsAsALambertSource) {
  // One floor face, scattering everything and absorbing nothing; the
  // pyramid goes down from 2 m, reflects, and its power rains from the
  // reflection point O on the receivers above the floor.
  const std::vector<Vector3> receivers = {{3, 1, 1.5}, {-2, 4, 0.5}, {6, -5, 3}};
  std::string body = rooms::face({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}}, 1);
  for (const Vector3& p : receivers) body += rooms::receiver(p);
  TracedRoom room(rooms::model(body), "1 rough, 0 0 0 0 0 0 0 0 0 0, 999.9, 1 1 1 1 1 1 1 1 1 1\n",
                  [](TraceSettings& s) {
                    s.Diffusion = 1;
                    s.Precision = 1e-5;
                  });
  room.microphones().resetAll();
  const PyramidCell cell = narrowCell({0.3, 0.2, 2}, {0.1, 0.05, -1});
  Tracer& t = *room.tracer;
  t.start(cell, Spectrum(1.0));
  ASSERT_EQ(t.propagate(0), 1);
  const Vector3 O = t.pyramid().ray.origin;
  const double toFloor = t.pyramid().pathLength;
  EXPECT_NEAR(O.z, 0.0, 1e-12);
  for (std::uint32_t i = 1; i <= receivers.size(); ++i) EXPECT_EQ(room.totalEnergy(i), 0.0) << i;
  EXPECT_EQ(t.propagate(1), 0);  // the pyramid leaves upwards
  const double share =
      solidAngle(cell.shape.edge[0], cell.shape.edge[1], cell.shape.edge[2]) / (4 * Pi);
  for (std::uint32_t i = 1; i <= receivers.size(); ++i) {
    const Vector3 P = receivers[i - 1];
    const double r = distance(P, O);
    const double cosine = P.z / r;
    const ImpulseResponse& h = room.microphone(i).histogram;
    const std::size_t k = h.classOf((toFloor + r) / soundSpeed());
    for (int b = 0; b < 10; ++b) {
      const double expected = share * cosine / (Pi * r * r) * testing::isoAirFactor(b, toFloor + r);
      EXPECT_NEAR(h.classes()[k].bands[b], expected, expected * 1e-5) << i << " band " << b;
      EXPECT_NEAR(room.totalEnergy(i, b), expected, expected * 1e-5) << i << " band " << b;
    }
  }
}

TEST(EnergyRules, NeighbouringSmallPyramidsShareOnlyTheirEdge) {
  // Two pyramids of about 5e-6 sr, as at Level 18, sharing the edge a-c. A
  // direction on that edge is in both; one a thousandth of their width
  // beyond it is in one only under the physical rules, while the literal
  // rules' fixed allowance of 1e-6 on the tip area takes it into both.
  const double w = 0.002;
  // Away from the axes, so that no component changes sign near them.
  const Vector3 u = unit({1, 0.3, 0.2});
  const Vector3 e1 = unit(cross(u, AxisZ)), e2 = cross(u, e1);
  const Vector3 a = u, b = unit(u + e1 * w), c = unit(u + e2 * w), d = unit(u - e1 * w + e2 * w);
  const Vector3 onEdge = unit(a + c);
  const Vector3 beyond = unit(onEdge + unit(d - onEdge) * (w * 1e-3));
  for (const EnergyRule rule : {EnergyRule::Physical, EnergyRule::Literal}) {
    TracedRoom room(rooms::model(""), "", [rule](TraceSettings& s) { s.EnergyRules = rule; });
    PyramidCell first, second;
    first.make(Origin, a, b, c, 0);
    second.make(Origin, a, c, d, 0);
    room.tracer->start(first, Spectrum(1.0));
    const PyramidShape one = room.tracer->pyramid().shape;
    room.tracer->start(second, Spectrum(1.0));
    const PyramidShape two = room.tracer->pyramid().shape;
    EXPECT_TRUE(one.containsDirection(onEdge));
    EXPECT_TRUE(two.containsDirection(onEdge));
    EXPECT_TRUE(two.containsDirection(beyond));
    EXPECT_EQ(one.containsDirection(beyond), rule == EnergyRule::Literal);
  }
}

// ------------------------------------------------------------ a box room

constexpr Vector3 BoxSize{7, 6, 5};
constexpr double BoxAbsorption = 0.2;
// The absorption of the walls normal to x, y and z.
using Walls = std::array<double, 3>;
constexpr Walls EvenWalls = {BoxAbsorption, BoxAbsorption, BoxAbsorption};
// Two hard walls facing each other, the others absorbing: the sound that
// flutters between the hard walls outlives the rest, and its pyramids are
// halved.
constexpr Walls FlutterWalls = {0.5, 0.02, 0.5};
constexpr double BoxTime = 0.8;
constexpr double BoxPrecision = 0.001;
const Vector3 BoxSource{2.1, 1.8, 1.6};
const std::array<Vector3, 3> BoxReceivers = {Vector3{5.3, 4.4, 1.2}, Vector3{3.9, 2.6, 3.7},
                                             Vector3{1.2, 4.9, 2.3}};

using Bands = std::array<std::vector<double>, 10>;

// The exact energy histograms of the box with mirror walls: every image
// source within BoxTime, 1 / (4π r²) of the power, (1 - α) per wall met, and
// the ISO 9613-1 air over r.
Bands imageSourceHistogram(const Vector3& receiver, const Walls& walls = EvenWalls) {
  const std::size_t classes = static_cast<std::size_t>(BoxTime / BoxPrecision + 0.5) + 1;
  Bands h;
  for (auto& band : h) band.assign(classes, 0.0);
  double air[10];
  for (int b = 0; b < 10; ++b) air[b] = -std::log(testing::isoAirFactor(b, 1.0));
  const double reach = soundSpeed() * BoxTime;
  const Vector3 s = BoxSource + Offset;
  const double size[3] = {BoxSize.x, BoxSize.y, BoxSize.z};
  const double src[3] = {s.x, s.y, s.z}, rec[3] = {receiver.x, receiver.y, receiver.z};
  // Along each axis, the images' offsets from the receiver and their walls.
  std::vector<std::pair<double, int>> axis[3];
  for (int a = 0; a < 3; ++a) {
    const int n = static_cast<int>(reach / (2 * size[a])) + 2;
    for (int u = -n; u <= n; ++u) {
      axis[a].push_back({2 * u * size[a] + src[a] - rec[a], std::abs(2 * u)});
      axis[a].push_back({2 * u * size[a] - src[a] - rec[a], std::abs(2 * u - 1)});
    }
  }
  for (const auto& [x, nx] : axis[0])
    for (const auto& [y, ny] : axis[1])
      for (const auto& [z, nz] : axis[2]) {
        const double r = std::sqrt(x * x + y * y + z * z);
        const double t = r / soundSpeed();
        if (t >= BoxTime) continue;
        const std::size_t k = static_cast<std::size_t>(t / BoxPrecision);
        const double kept = std::pow(1 - walls[0], nx) * std::pow(1 - walls[1], ny) *
                            std::pow(1 - walls[2], nz) / (4 * Pi * r * r);
        for (int b = 0; b < 10; ++b) h[b][k] += Power * kept * std::exp(-air[b] * r);
      }
  return h;
}

struct Decay {
  double T30 = NAN, EDT = NAN, C80 = NAN, G = NAN;
};

// Schroeder's backward integral from the direct sound's class, a straight
// line fitted by least squares through its -5..-35 dB (T30) and 0..-10 dB
// (EDT) parts, early and late energy about 80 ms, and the strength against
// the free field at 10 m.
Decay decayOf(const std::vector<double>& e, double direct) {
  const std::size_t first = static_cast<std::size_t>(direct / BoxPrecision);
  std::vector<double> tail(e.size() - first);
  double total = 0;
  for (std::size_t k = e.size(); k-- > first;) tail[k - first] = total += e[k];
  const auto fit = [&](double from, double to) {
    double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
    for (std::size_t k = 0; k < tail.size(); ++k) {
      const double y = 10 * std::log10(tail[k] / total);
      if (y > from || y < to) continue;
      const double t = k * BoxPrecision;
      n += 1, st += t, sy += y, stt += t * t, sty += t * y;
    }
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    return -60 / slope;
  };
  Decay d;
  d.T30 = fit(-5, -35);
  d.EDT = fit(0, -10);
  const std::size_t n80 = static_cast<std::size_t>(std::lround(0.080 / BoxPrecision));
  double early = 0;
  for (std::size_t k = 0; k < n80 && k < tail.size(); ++k) early += e[first + k];
  d.C80 = 10 * std::log10(early / (total - early));
  d.G = 10 * std::log10(total / (Power / (4 * Pi * 100)));
  return d;
}

std::vector<double> band(const ImpulseResponse& h, int b) {
  std::vector<double> out;
  for (const Spectrum& s : h.classes()) out.push_back(s.bands[b]);
  return out;
}

// Materials 1 to 6 for the box's faces in the order of rooms::boxFaces (the
// walls normal to x, then y, then z).
std::string boxMaterials(double scattering, const Walls& walls) {
  std::string out;
  for (int face = 0; face < 6; ++face) {
    std::string m = std::to_string(face + 1) + " wall, ";
    for (int b = 0; b < 10; ++b) m += rooms::number(walls[face / 2], " ");
    m += ", 999.9 999.9 999.9 999.9 999.9 999.9 999.9 999.9 999.9 999.9,";
    for (int b = 0; b < 10; ++b) m += rooms::number(scattering, " ");
    out += m + "\n";
  }
  return out;
}

// The box traced at `level`, its receivers' histograms afterwards.
struct TracedBox {
  TracedBox(int level, double scattering, bool diffusion, const Walls& walls = EvenWalls,
            bool lateRain = true)
      : room(rooms::model(rooms::boxFaces(BoxSize, 1, 1) +
                          rooms::source(BoxSource, BoxSource + Vector3(1, 0, 0)) +
                          rooms::receiver(BoxReceivers[0]) + rooms::receiver(BoxReceivers[1]) +
                          rooms::receiver(BoxReceivers[2])),
             boxMaterials(scattering, walls), [&](TraceSettings& s) {
               s.Level = level;
               s.Time = BoxTime;
               s.Precision = BoxPrecision;
               s.Diffusion = diffusion;
               s.LateRain = lateRain;
             }) {
    room.trace();
  }
  Decay decay(std::uint32_t receiver, int b) {
    return decayOf(band(room.microphone(receiver).histogram, b),
                   distance(BoxReceivers[receiver - 1], BoxSource + Offset) / soundSpeed());
  }
  TracedRoom room;
};

TEST(EnergyRules, AMirrorBoxMatchesItsImageSourcesAtEveryLevel) {
  // The flutter box halves its pyramids: the halves share out the power
  // exactly and still find every image source.
  for (const auto& [walls, level] : std::vector<std::pair<Walls, int>>{{EvenWalls, 8},
                                                                       {EvenWalls, 10},
                                                                       {EvenWalls, 12},
                                                                       {FlutterWalls, 10},
                                                                       {FlutterWalls, 12}}) {
    TracedBox box(level, 0.0, false, walls, walls == EvenWalls);
    for (std::uint32_t r = 1; r <= BoxReceivers.size(); ++r) {
      const Bands exact = imageSourceHistogram(BoxReceivers[r - 1], walls);
      const double direct = distance(BoxReceivers[r - 1], BoxSource + Offset) / soundSpeed();
      for (int b = 0; b < 10; ++b) {
        const Decay want = decayOf(exact[b], direct);
        const Decay got = box.decay(r, b);
        SCOPED_TRACE(::testing::Message() << "walls " << walls[1] << ", Level " << level
                                          << ", receiver " << r << ", band " << b);
        EXPECT_NEAR(got.G, want.G, 0.5);
        if (b == 5 || b == 7) {
          EXPECT_NEAR(got.T30, want.T30, 0.05 * want.T30);
          EXPECT_NEAR(got.EDT, want.EDT, 0.05 * want.EDT);
          EXPECT_NEAR(got.C80, want.C80, 1.0);
        }
      }
    }
  }
}

TEST(EnergyRules, APyramidIsHalvedOnlyWhereItOutlivesTheRoomsMeanDecay) {
  // Along the flutter between the hard walls, and nowhere in the even box.
  const PyramidLimits limits{true, -1, BoxTime, nullptr};
  for (const auto& [walls, halved] :
       std::vector<std::pair<Walls, bool>>{{EvenWalls, false}, {FlutterWalls, true}}) {
    TracedBox box(4, 0.0, false, walls);
    const PyramidOutcome o =
        tracePyramid(*box.room.tracer, narrowCell(BoxSource, AxisY, 0.01), Spectrum(1.0), limits);
    EXPECT_EQ(o.halvings > 0, halved) << "walls " << walls[1];
    EXPECT_LE(o.halvings, (1 << Tracer::MaxSplits) - 1);
  }
}

TEST(EnergyRules, TheHalvesOfAPyramidShareItsPowerAndItsDirections) {
  TracedBox box(4, 0.0, false, FlutterWalls);
  Tracer& tracer = *box.room.tracer;
  tracer.start(narrowCell(BoxSource, Vector3(0.3, 1, 0.2), 0.08), Spectrum(1.0));
  const Pyramid whole = tracer.pyramid();
  Tracer::Carrier second;
  tracer.halve(second);
  const Pyramid& first = tracer.pyramid();
  EXPECT_NEAR(first.share + second.pyramid.share, whole.share, 1e-15);
  const double omega = solidAngle(whole.shape.edge[0], whole.shape.edge[1], whole.shape.edge[2]);
  EXPECT_NEAR(first.share,
              solidAngle(first.shape.edge[0], first.shape.edge[1], first.shape.edge[2]) / omega *
                  whole.share,
              1e-12);
  // Every direction of the whole lies in one half (or on the line between
  // them), none outside it in a half.
  int inFirst = 0, inSecond = 0, inBoth = 0;
  for (int i = -20; i <= 20; ++i)
    for (int j = -20; j <= 20; ++j) {
      const Vector3 v = unit(whole.shape.axis + Vector3(i, j, 0.5 * (i - j)) * 0.005);
      const bool a = first.shape.containsDirection(v),
                 b = second.pyramid.shape.containsDirection(v);
      EXPECT_EQ(a || b, whole.shape.containsDirection(v)) << i << " " << j;
      inFirst += a, inSecond += b, inBoth += a && b;
    }
  EXPECT_GT(inFirst, 0);
  EXPECT_GT(inSecond, 0);
  EXPECT_LE(inBoth, 41);
  // Both go on from where the whole is, from its virtual source.
  EXPECT_EQ(second.pyramid.ray.origin, whole.ray.origin);
  EXPECT_EQ(first.virtualSource, whole.virtualSource);
  EXPECT_EQ(second.pyramid.virtualSource, whole.virtualSource);
}

TEST(EnergyRules, TheStrengthOfAScatteringBoxDoesNotDependOnLevel) {
  for (const bool diffusion : {true, false}) {
    Decay at8[3][10];
    for (const int level : {8, 10, 12}) {
      TracedBox box(level, 0.4, diffusion);
      for (std::uint32_t r = 1; r <= BoxReceivers.size(); ++r)
        for (int b = 0; b < 10; ++b) {
          const Decay d = box.decay(r, b);
          if (level == 8) at8[r - 1][b] = d;
          EXPECT_NEAR(d.G, at8[r - 1][b].G, 0.5) << "diffusion " << diffusion << ", Level " << level
                                                 << ", receiver " << r << ", band " << b;
          if (b == 5) {
            EXPECT_NEAR(d.T30, at8[r - 1][b].T30, 0.05 * at8[r - 1][b].T30)
                << "diffusion " << diffusion << ", Level " << level << ", receiver " << r;
          }
        }
    }
  }
}

TEST(EnergyRules, ABoxThatScattersEverythingHasTheDiffuseFieldLevelAndEyringsDecay) {
  TracedBox box(10, 1.0, true);
  const double V = BoxSize.x * BoxSize.y * BoxSize.z;
  const double S = 2 * (BoxSize.x * BoxSize.y + BoxSize.y * BoxSize.z + BoxSize.z * BoxSize.x);
  for (const int b : {3, 5, 7}) {
    const double m = -std::log(testing::isoAirFactor(b, 1.0));
    // What survives one mean free path 4V/S: the wall's (1 - α) and the air's.
    const double q = (1 - BoxAbsorption) * std::exp(-m * 4 * V / S);
    const double eyring = 24 * std::log(10.0) * V / (soundSpeed() * (-S * std::log(q)));
    // The room constant R = S α' / (1 - α'): the reverberant field 4 W / R.
    const double alpha = 1 - q;
    const double reverberant = 4 * Power * (1 - alpha) / (S * alpha);
    for (std::uint32_t r = 1; r <= BoxReceivers.size(); ++r) {
      const double d = distance(BoxReceivers[r - 1], BoxSource + Offset);
      const double direct = Power * testing::isoAirFactor(b, d) / (4 * Pi * d * d);
      const double expectedG = 10 * std::log10((direct + reverberant) / (Power / (4 * Pi * 100)));
      const Decay got = box.decay(r, b);
      EXPECT_NEAR(got.G, expectedG, 1.0) << "receiver " << r << ", band " << b;
      EXPECT_GE(got.T30, eyring) << "receiver " << r << ", band " << b;
      EXPECT_LE(got.T30, 1.1 * eyring) << "receiver " << r << ", band " << b;
    }
  }
}

}  // namespace
}  // namespace veltrox
