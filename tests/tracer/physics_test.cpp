// The tracer held against acoustics computed here independently: spreading
// and air absorption in free field, the image sources of a box, and the
// Kurze-Anderson screen.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "room_text.h"
#include "support/iso_air.h"
#include "support/recording_diagnostics.h"
#include "traced_room.h"

namespace veltrox {
namespace {

using testing::HitRecord;
using testing::TracedRoom;

constexpr double Frequencies[10] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// The expected distances start at source + Offset because the traced apex is displaced by this
// much. Leaving it out would shift arrival times by up to about 1e-6 s, far beyond the 1e-12 s
// allowed for the direct sound.
constexpr Vector3 Offset{0.0001, 0.0002, 0.0003};

// Energy of 110 dB per band after r metres at 20 °C and 50 % humidity, with
// the air of ISO 9613-1, or with the literal rule's 10^(-1.7e-9 f² r / H).
double freeField(double r, int band, double power = 1e11, EnergyRule rule = EnergyRule::Physical) {
  // At 1000 Hz over 10 m the literal exponent is -1.7e-9 · 1e6 · 10 / 50 = -3.4e-4, which keeps
  // about 0.9992 of the energy.
  const double air =
      rule == EnergyRule::Physical
          ? testing::isoAirFactor(band, r)
          : std::pow(10.0, -1.7e-9 * Frequencies[band] * Frequencies[band] * r / 50.0);
  // The power is spread over a sphere of radius r: at 1 m, before air, 1e11 / (4π) is about
  // 7.96e9. r must not be zero.
  return power * air / (4 * std::numbers::pi * r * r);
}

double soundSpeed() {
  // At 20 °C this gives about 343.29 m/s, the divisor that turns every expected path length into
  // an arrival time.
  return 20.05 * std::sqrt(20 + 273.16);
}

// On the room's parts alone: no library, folder or parameter file.
TEST(Physics, FreeFieldDirectSoundFollowsSpreadingAndAir) {
  const Vector3 source{0.5, -0.25, 1.0};
  const std::vector<Vector3> points = {
      {1.3, 0.4, -0.2}, {-2.5, 1.1, 0.7}, {0.3, -5, 2}, {7, 8, -9}, {-15, -20, 3}};
  // The model's only face lies about 1000 m away, while sound covers only some 69 m in the 0.2 s
  // traced. The receivers therefore get the direct sound alone.
  std::string body = rooms::face({{1000, -1, -1}, {1000, 1, -1}, {1000, 1, 1}, {1000, -1, 1}}, 1);
  body += rooms::source(source, source + Vector3(1, 0, 0));
  for (const Vector3& p : points) body += rooms::receiver(p);
  for (const EnergyRule rule : {EnergyRule::Physical, EnergyRule::Literal}) {
    testing::RecordingDiagnostics told;
    testing::RoomParts room(told, rooms::model(body), "1 absorber, 1 1 1 1 1 1 1 1 1 1\n",
                            [rule](TraceSettings& s) {
                              s.Level = 3;
                              s.History = 0;
                              s.Time = 0.2;
                              s.Precision = 1e-4;
                              s.EnergyRules = rule;
                            });
    const SourceTraceStats stats = room.trace();
    EXPECT_TRUE(told.told.empty());
    // Eight octants, each halved three times, make 8 · 2^3 = 64 pyramids.
    EXPECT_EQ(stats.pyramids, 64);
    const Vector3 apex = source + Offset;
    // Receivers are numbered from 1 in the order they were added to the model, hence points[i -
    // 1].
    for (std::uint32_t i = 1; i <= points.size(); ++i) {
      const double r = distance(points[i - 1], apex);
      const ImpulseResponse& h = room.microphone(i).histogram;
      EXPECT_TRUE(h.directSeen()) << i;
      EXPECT_NEAR(h.directTime(), r / soundSpeed(), 1e-12) << i;
      // Index of the time class that holds the arrival, each class being 1e-4 s wide. The first
      // receiver is about 1.582 m away, so its sound arrives after 4.608 ms and falls in class 46.
      const std::size_t k = static_cast<std::size_t>(r / soundSpeed() / 1e-4);
      for (int b = 0; b < 10; ++b) {
        const double expected = freeField(r, b, 1e11, rule);
        EXPECT_NEAR(h.classes()[k].bands[b], expected, expected * 2e-6) << i << " band " << b;
        // The total must equal what the one class holds, so energy that strayed into another class
        // or was counted twice shows up here.
        EXPECT_NEAR(room.totalEnergy(i, b), expected, expected * 2e-6) << i << " band " << b;
      }
    }
  }
}

// The box [0, 10] × [0, 7] × [0, 4] with a different absorption on each
// wall, materials 1..6 in the order x=0, x=10, y=0, y=7, z=0, z=4.
struct BoxWall {
  // 0, 1 or 2 for x, y or z; mirrorIn uses it as an index.
  int axis;
  double at;
};
// The position in this table plus one is the wall's number in the model and its material number.
// Reordering the entries would pair walls with the wrong absorption.
constexpr BoxWall BoxWalls[6] = {{0, 0}, {0, 10}, {1, 0}, {1, 7}, {2, 0}, {2, 4}};

// Walls differ by 0.1 and bands by at most 0.09, so no two pairs of wall and band share a value
// and a mix-up changes the energy. The range runs from 0.05 to 0.64, which leaves some reflection
// everywhere.
double alpha(int wall, int band) {
  return 0.05 + 0.1 * wall + 0.01 * band;
}

Vector3 mirrorIn(Vector3 p, const BoxWall& w) {
  // p is a copy, so writing through these pointers leaves the caller's point alone. Mirroring x =
  // 2.3 in the wall at 10 gives 2 · 10 - 2.3 = 17.7.
  double* c[3] = {&p.x, &p.y, &p.z};
  *c[w.axis] = 2 * w.at - *c[w.axis];
  return p;
}

TEST(Physics, ShoeboxImageSourcesOfFirstAndSecondOrderArriveOnceEach) {
  std::string materials;
  for (int w = 0; w < 6; ++w) {
    materials += std::to_string(w + 1) + " wall,";
    for (int b = 0; b < 10; ++b) materials += rooms::number(alpha(w, b), " ");
    materials +=
        ", 999.9 999.9 999.9 999.9 999.9 999.9 999.9 999.9 999.9 999.9, 0 0 0 0 0 0 0 0 0 0\n";
  }
  const Vector3 source{2.3, 1.7, 1.2};
  const Vector3 receiver{7.1, 4.9, 2.6};
  TracedRoom room(rooms::model(rooms::boxFaces({10, 7, 4}, 1, 1) +
                               rooms::source(source, {5, 5, 2}) + rooms::receiver(receiver)),
                  materials, [](TraceSettings& s) {
                    s.Level = 10;
                    s.History = 2;
                    s.HitLevel = 3;
                    // The farthest image, mirrored in x = 10 and then x = 0, is about 25 m from
                    // the receiver and arrives after some 73 ms, well within this time.
                    s.Time = 0.3;
                    s.Precision = 1e-5;
                  });

  struct Image {
    Vector3 position;
    std::vector<int> walls;
    int found = 0;
  };
  const Vector3 apex = source + Offset;
  std::vector<Image> images{{apex, {}}};
  for (int a = 0; a < 6; ++a) images.push_back({mirrorIn(apex, BoxWalls[a]), {a}});
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      // Mirroring twice in the same wall leads back to the source itself, which is already listed.
      if (a == b) continue;
      const Vector3 p = mirrorIn(mirrorIn(apex, BoxWalls[a]), BoxWalls[b]);
      bool seen = false;
      // For walls that meet at a right angle both orders give the same point, so only the first
      // order found is kept.
      for (const Image& i : images) seen = seen || distance(i.position, p) < 1e-9;
      if (!seen) images.push_back({p, {a, b}});
    }
  // One source, 6 first-order images, 12 from pairs of adjoining walls and 6 from opposite walls,
  // where x = 0 then x = 10 differs from the reverse: 1 + 6 + 12 + 6 = 25.
  ASSERT_EQ(images.size(), 25u);

  SourceTraceStats stats;
  const std::vector<HitRecord> hits = room.traceWithHits(0, &stats);
  EXPECT_EQ(stats.pyramids, 8192);
  for (const HitRecord& hit : hits) {
    // A hit is assigned by arrival time alone, within 1e-7 s or about 0.03 mm of path. This needs
    // source and receiver positions for which no two images arrive together.
    Image* match = nullptr;
    for (Image& i : images)
      if (std::fabs(distance(i.position, receiver) / soundSpeed() - hit.time) < 1e-7) match = &i;
    ASSERT_NE(match, nullptr) << "a hit at " << hit.time << " s that no image source explains";
    ++match->found;
    // The direct sound matches the unmirrored source, whose wall list is empty, so its path must
    // be empty too.
    ASSERT_EQ(hit.path.size(), match->walls.size());
    const double r = distance(match->position, receiver);
    for (int b = 0; b < 10; ++b) {
      // Each wall met keeps 1 - alpha of the energy: walls 0 and 2 in band 0 leave 0.95 · 0.75 =
      // 0.7125.
      double kept = 1;
      for (int w : match->walls) kept *= 1 - alpha(w, b);
      const double expected = freeField(r, b) * kept;
      EXPECT_NEAR(hit.bands[b], expected, expected * 1e-5) << b;
    }
    // The walls met, in the order the path meets them (a two-wall image is
    // met by either order, whichever the geometry allows).
    std::vector<int> walls;
    // Hit paths number walls from 1, the tables here from 0.
    for (const auto& [wall, point] : hit.path) walls.push_back(wall - 1);
    std::vector<int> expectedWalls = match->walls;
    if (walls != expectedWalls) std::reverse(expectedWalls.begin(), expectedWalls.end());
    EXPECT_EQ(walls, expectedWalls);
  }
  // Zero means a lost reflection; two means that neighbouring pyramids both reported the same one.
  for (const Image& i : images) EXPECT_EQ(i.found, 1) << "image of order " << i.walls.size();
}

TEST(Physics, ScreenDiffractionFollowsKurzeAndersonForEachEdge) {
  const Vector3 source{-3, 0.3, 0.2};
  const Vector3 receiver{4, -0.4, 0.1};
  const std::vector<Vector3> screen = {{0, -2, -1}, {0, 2, -1}, {0, 2, 1.5}, {0, -2, 1.5}};
  TracedRoom room(rooms::model(rooms::face(screen, 1, 1) + rooms::source(source, {0, 0, 0}) +
                               rooms::receiver(receiver)),
                  "1 screen, 0 0 0 0 0 0 0 0 0 0\n", [](TraceSettings& s) {
                    s.Level = 4;
                    s.History = 0;
                    s.HitLevel = 1;
                  });
  const std::vector<HitRecord> hits = room.traceWithHits();
  ASSERT_EQ(hits.size(), 4u);
  const Vector3 V = source + Offset;
  const double dist = distance(V, receiver);
  // Where the straight path crosses the screen's plane x = 0.
  const double s = -V.x / (receiver.x - V.x);
  // Q is where the straight path would pierce the screen, here close to (0, 0, 0.157). It lies
  // inside the rectangle, so the direct path is blocked.
  const Vector3 Q = V + (receiver - V) * s;
  int matched = 0;
  for (int e = 0; e < 4; ++e) {
    const Vector3 a = screen[e], b = screen[(e + 1) % 4];
    const Vector3 u = (b - a) * (1 / distance(a, b));
    // The bending point is the foot of the perpendicular from Q to the edge, not the point of the
    // shortest way round. For the top edge it keeps Q's y and takes z = 1.5.
    const Vector3 foot = a + u * dot(Q - a, u);
    const double d1 = distance(V, foot), d2 = distance(foot, receiver);
    const double detour = d1 + d2 - dist;
    const double time = (d1 + d2) / soundSpeed();
    for (const HitRecord& hit : hits) {
      // Hits come in no assumed order, so each edge looks for its own by the time of the bent
      // path.
      if (std::fabs(hit.time - time) > 1e-7) continue;
      ++matched;
      ASSERT_EQ(hit.path.size(), 1u);
      EXPECT_EQ(hit.path[0].first, 1);
      EXPECT_NEAR(distance(hit.path[0].second, foot), 0, 1e-5);
      for (int band = 0; band < 10; ++band) {
        // This is 2π times the Fresnel number 2 · detour · f / c. Over the top edge the detour is
        // about 0.504 m, so x is about 18.5 at 1000 Hz.
        const double x = 4 * std::numbers::pi * Frequencies[band] * detour / soundSpeed();
        const double t = std::tanh(std::sqrt(x));
        // Spreading and air are taken over the straight distance, although the arrival time
        // follows the bent path. With x = 18.5 the screen's factor is about 0.017, a loss of 17.7
        // dB; as the detour shrinks towards zero the loss tends to 5 dB.
        const double expected = freeField(dist, band) * t * t / (std::sqrt(10.0) * x);
        EXPECT_NEAR(hit.bands[band], expected, expected * 1e-5) << "edge " << e << " band " << band;
      }
    }
  }
  EXPECT_EQ(matched, 4);
  // On a mismatch this lists every hit with its time, its 1000 Hz energy and its path length, to
  // show which edge went astray.
  if (matched != 4)
    for (const HitRecord& hit : hits)
      ADD_FAILURE() << hit.time << " " << hit.bands[5] << " " << hit.path.size();
  // The screen is opaque: no direct and no transmitted sound.
  const ImpulseResponse& h = room.microphone(1).histogram;
  EXPECT_FALSE(h.directSeen());
}

TEST(Physics, TwoScreensNeedTheSecondScreenSettingAndListBothEdges) {
  const Vector3 source{-3, 0.3, 0.2};
  const Vector3 receiver{4, -0.4, 0.1};
  auto screen = [](double x) {
    return rooms::face({{x, -2, -1}, {x, 2, -1}, {x, 2, 1.5}, {x, -2, 1.5}}, 1, 1);
  };
  const std::string model = rooms::model(screen(0) + screen(1) + rooms::source(source, {0, 0, 0}) +
                                         rooms::receiver(receiver));
  // With one diffraction allowed, the sound bent round the first screen is stopped by the second,
  // so no hit remains. With two, each path must name an edge point on both screens.
  for (int diffraction : {1, 2}) {
    TracedRoom room(model, "1 screen, 0 0 0 0 0 0 0 0 0 0\n", [&](TraceSettings& s) {
      s.Level = 4;
      s.History = 0;
      s.HitLevel = 1;
      s.Diffraction = static_cast<std::uint16_t>(diffraction);
    });
    const std::vector<HitRecord> hits = room.traceWithHits();
    if (diffraction == 1) {
      EXPECT_TRUE(hits.empty());
      continue;
    }
    ASSERT_EQ(hits.size(), 4u);
    const Vector3 V = source + Offset;
    for (const HitRecord& hit : hits) {
      ASSERT_EQ(hit.path.size(), 2u);
      EXPECT_EQ(hit.path[0].first, 1);
      EXPECT_EQ(hit.path[1].first, 2);
      const Vector3 p1 = hit.path[0].second, p2 = hit.path[1].second;
      EXPECT_NEAR(p1.x, 0, 1e-9);
      EXPECT_NEAR(p2.x, 1, 1e-9);
      // The length is built from the points the tracer reported, so this checks that time and path
      // agree, not which edges were chosen.
      const double path = distance(V, p1) + distance(p1, p2) + distance(p2, receiver);
      EXPECT_NEAR(hit.time, path / soundSpeed(), 1e-7);
    }
  }
}

TEST(Physics, WithoutDiffractionOnlyTheTransmittedSoundPassesAScreen) {
  const Vector3 source{-3, 0.3, 0.2};
  const Vector3 receiver{4, -0.4, 0.1};
  const std::vector<Vector3> screen = {{0, -2, -1}, {0, 2, -1}, {0, 2, 1.5}, {0, -2, 1.5}};
  // 20 dB in every band.
  TracedRoom room(rooms::model(rooms::face(screen, 1, 1) + rooms::source(source, {0, 0, 0}) +
                               rooms::receiver(receiver)),
                  "1 screen, 0 0 0 0 0 0 0 0 0 0, 20 20 20 20 20 20 20 20 20 20\n",
                  [](TraceSettings& s) {
                    s.Level = 4;
                    s.History = 0;
                    s.HitLevel = 1;
                    // With edges switched off, the transmission in the material's second list is
                    // the only way past the screen.
                    s.Diffraction = 0;
                  });
  const std::vector<HitRecord> hits = room.traceWithHits();
  ASSERT_EQ(hits.size(), 1u);
  const double r = distance(source + Offset, receiver);
  EXPECT_NEAR(hits[0].time, r / soundSpeed(), 1e-7);
  // 20 dB leaves 10^(-20/10) = 1/100 of the energy. The tolerance is a share of the unscreened
  // energy, which makes it 1e-5 of the expected value.
  for (int b = 0; b < 10; ++b)
    EXPECT_NEAR(hits[0].bands[b], freeField(r, b) / 100, freeField(r, b) * 1e-7);
}

TEST(Physics, AfterAReflectionTheScreenDiffractsTheImageSource) {
  // The floor's image of the source lies behind the screen too: the
  // reflected sound reaches the receiver over the screen's edges as well.
  const Vector3 source{-3, 0.3, 0.2};
  const Vector3 receiver{4, -0.4, 1.2};
  const std::vector<Vector3> screen = {{0, -2, 0.05}, {0, 2, 0.05}, {0, 2, 1.5}, {0, -2, 1.5}};
  TracedRoom room(
      rooms::model(rooms::face({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}}) +
                   rooms::face(screen, 1, 1) + rooms::source(source, {0, 0, 0}) +
                   rooms::receiver(receiver)),
      "1 screen, 0 0 0 0 0 0 0 0 0 0\n", [](TraceSettings& s) {
        s.Level = 6;
        s.History = 1;
        s.HitLevel = 2;
      });
  const std::vector<HitRecord> hits = room.traceWithHits();
  const Vector3 apex = source + Offset;
  // The floor is z = 0, so mirroring only flips the sign of z. From here the reflected path is one
  // straight line to the receiver.
  const Vector3 image{apex.x, apex.y, -apex.z};
  const double dist = distance(image, receiver);
  const double s = -image.x / (receiver.x - image.x);
  // This line crosses the screen's plane at a height of about 0.4, between the screen's lower edge
  // at 0.05 and its top at 1.5, so the reflection is blocked as well.
  const Vector3 Q = image + (receiver - image) * s;
  int matched = 0;
  for (const HitRecord& hit : hits) {
    // Only paths with two entries are compared: the floor first, then the screen's edge.
    if (hit.path.size() != 2) continue;
    EXPECT_EQ(hit.path[0].first, 1);
    EXPECT_EQ(hit.path[1].first, 2);
    for (int e = 0; e < 4; ++e) {
      const Vector3 a = screen[e], b = screen[(e + 1) % 4];
      const Vector3 u = (b - a) * (1 / distance(a, b));
      const Vector3 foot = a + u * dot(Q - a, u);
      const double d1 = distance(image, foot), d2 = distance(foot, receiver);
      if (std::fabs(hit.time - (d1 + d2) / soundSpeed()) > 1e-7) continue;
      ++matched;
      EXPECT_NEAR(distance(hit.path[1].second, foot), 0, 1e-5);
      for (int band = 0; band < 10; ++band) {
        const double x = 4 * std::numbers::pi * Frequencies[band] * (d1 + d2 - dist) / soundSpeed();
        const double t = std::tanh(std::sqrt(x));
        // Same formula as for the direct sound, with distances measured from the image. No factor
        // stands for the floor, which must therefore reflect without loss.
        const double expected = freeField(dist, band) * t * t / (std::sqrt(10.0) * x);
        EXPECT_NEAR(hit.bands[band], expected, expected * 1e-5) << "edge " << e << " band " << band;
      }
    }
  }
  // Each of the four edges must be found once after the floor reflection.
  EXPECT_EQ(matched, 4);
}

}  // namespace
}  // namespace veltrox
