// The nearest-face and blocker queries through the surface hierarchy against
// the scans over the list, on halls of 6 to 60 000 faces: walls cut into
// rectangles plus closed diffuser boxes standing in the hall.
// - BM_HallSteps/faces/receivers/literal: pyramid steps per second, one
//   thread, each iteration one pyramid of a fixed set followed for up to 30
//   reflections.
// - BM_HallBuild/faces: building the hierarchy.
// - BM_HallNearest/faces/mode: the nearest-face query alone on random rays;
//   mode 0 the list scan, 1 the hierarchy (of the widest nodes the processor
//   walks), 3 the hierarchy of four-child nodes (the processors without
//   256-bit float instructions and the 32-bit builds), 2 the
//   single-precision closest hit of Embree on the same faces fan-triangulated
//   (built when the library is installed, as the reference the hierarchy's
//   speed is held against; it cannot answer the query itself, its precision
//   being far too low for the 1e-6 tie rule).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/tracer/room_text.h"
#include "acoustics/sound_source.h"
#include "acoustics/speaker_data.h"
#include "model/room_model.h"
#include "results/microphone_table.h"
#include "run/library.h"
#include "settings/trace_settings.h"
#include "tracer/pyramid_generator.h"
#include "tracer/source_trace.h"
#include "tracer/surface_bvh.h"
#include "tracer/trace_surfaces.h"
#include "tracer/tracer.h"

#ifdef VELTROX_WITH_EMBREE
#include <embree3/rtcore.h>
#endif

#include "bench_library.h"
#include "run/messages.h"

namespace veltrox {
namespace {

const Vector3 Hall{40, 30, 15};

struct HallText {
  std::string text;
  int faces = 0;
};

// Each of the six walls cut into k × k rectangles (about half the faces),
// the rest as closed boxes of six faces in the cells of a grid over the
// hall. Source and receivers stand at corners of the grid's cells, outside
// every box.
HallText hallText(int target, int receiverCount) {
  const int k = std::max(1, static_cast<int>(std::lround(std::sqrt(target / 12.0))));
  const int boxes = std::max(0, static_cast<int>(std::lround((target - 6.0 * k * k) / 6.0)));
  HallText hall;
  std::string body = rooms::tiledBoxFaces(Hall, k, 1);
  hall.faces = 6 * k * k + 6 * boxes;
  // Cells of about equal edges over the inner part of the hall.
  const Vector3 inner = Hall - Vector3(4, 4, 2);
  const double edge = boxes > 0 ? std::cbrt(inner.x * inner.y * inner.z / boxes) : 1.0;
  const int nx = std::max(1, static_cast<int>(std::ceil(inner.x / edge)));
  const int ny = std::max(1, static_cast<int>(std::ceil(inner.y / edge)));
  const int nz = std::max(1, static_cast<int>(std::ceil(static_cast<double>(boxes) / (nx * ny))));
  const Vector3 cell{inner.x / nx, inner.y / ny, inner.z / nz};
  const Vector3 corner{2, 2, 1};
  std::uint32_t state = 271828;
  auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
  };
  for (int b = 0; b < boxes; ++b) {
    const int ix = b % nx, iy = (b / nx) % ny, iz = b / (nx * ny);
    const Vector3 centre =
        corner + Vector3((ix + 0.5) * cell.x, (iy + 0.5) * cell.y, (iz + 0.5) * cell.z);
    const Vector3 half{cell.x * (0.15 + 0.2 * draw()), cell.y * (0.15 + 0.2 * draw()),
                       cell.z * (0.15 + 0.2 * draw())};
    const Vector3 a = centre - half, c = centre + half;
    body += rooms::face({{a.x, a.y, a.z}, {a.x, c.y, a.z}, {a.x, c.y, c.z}, {a.x, a.y, c.z}}, 2);
    body += rooms::face({{c.x, a.y, a.z}, {c.x, a.y, c.z}, {c.x, c.y, c.z}, {c.x, c.y, a.z}}, 2);
    body += rooms::face({{a.x, a.y, a.z}, {a.x, a.y, c.z}, {c.x, a.y, c.z}, {c.x, a.y, a.z}}, 2);
    body += rooms::face({{a.x, c.y, a.z}, {c.x, c.y, a.z}, {c.x, c.y, c.z}, {a.x, c.y, c.z}}, 2);
    body += rooms::face({{a.x, a.y, a.z}, {c.x, a.y, a.z}, {c.x, c.y, a.z}, {a.x, c.y, a.z}}, 2);
    body += rooms::face({{a.x, a.y, c.z}, {a.x, c.y, c.z}, {c.x, c.y, c.z}, {c.x, a.y, c.z}}, 2);
  }
  // A grid corner, jittered by less than a tenth of a cell.
  auto gridPoint = [&] {
    const int ix = static_cast<int>(draw() * nx), iy = static_cast<int>(draw() * ny),
              iz = static_cast<int>(draw() * nz);
    return corner + Vector3(ix * cell.x, iy * cell.y, iz * cell.z) +
           Vector3(cell.x * 0.1 * (draw() - 0.5), cell.y * 0.1 * (draw() - 0.5),
                   cell.z * 0.1 * (draw() - 0.5));
  };
  const Vector3 source = boxes > 0 ? gridPoint() : Vector3(12.1, 9.3, 1.7);
  body += rooms::source(source, source + Vector3(1, 0.3, 0.1));
  for (int r = 0; r < receiverCount; ++r)
    body += rooms::receiver(boxes > 0 ? gridPoint()
                                      : Vector3(3 + 34 * draw(), 3 + 24 * draw(), 1 + 13 * draw()));
  hall.text = rooms::model(body);
  return hall;
}

// One hall at a time: reading another model replaces the receiver table the
// tracer refers to.
struct BenchHall {
  int target = -1;
  int receivers = -1;
  const Library* library = nullptr;
  int faces = 0;
  RoomModel model;
  std::unique_ptr<TraceSurfaces> surfaces;
  std::vector<TraceReceiver> points;
  std::unique_ptr<Tracer> tracer;
  std::vector<TraceReceiver> none;
  std::unique_ptr<Tracer> bare;
  std::vector<PyramidCell> cells;
  std::vector<Spectrum> emissions;
};

BenchHall& hall(int target, int receivers) {
  static std::unique_ptr<BenchHall> current;
  attachBenchLibrary();
  if (current && current->target == target && current->receivers == receivers &&
      current->library == &library())
    return *current;
  current.reset();
  TraceSettings& s = *library().settings;
  s.Level = 6;
  s.History = 30;
  s.Time = 2.0;
  s.Diffusion = 1;
  s.Diffraction = 1;
  s.HitLevel = -1;
  s.RandomizeAfter = -1;
  auto h = std::make_unique<BenchHall>();
  h->target = target;
  h->receivers = receivers;
  h->library = &library();
  const HallText text = hallText(target, receivers);
  h->faces = text.faces;
  std::istringstream in(text.text);
  loadBenchModel(h->model, in);
  h->surfaces = std::make_unique<TraceSurfaces>(h->model, *library().materials);
  h->points = benchReceivers();
  h->tracer = std::make_unique<Tracer>(TraceContext{s, *h->surfaces, h->points});
  h->bare = std::make_unique<Tracer>(TraceContext{s, *h->surfaces, h->none});
  const SoundSource speaker(*h->model.source(0));
  const SoundSource* source = &speaker;
  library().speaker->ensure(speaker);
  PyramidGenerator generator(source->position(), s.Level, false, boxDiagnostics());
  while (const PyramidCell* c = generator.next()) {
    h->cells.push_back(*c);
    h->emissions.push_back(library().speaker->emission(*source, c->shape.axis));
  }
  for (const Tracer::Receiver& r : h->tracer->receivers())
    library().microphones->at(r.index)->histogram.setDirect(
        distance(r.position, source->position()) / s.SoundSpeed);
  current = std::move(h);
  return *current;
}

void BM_HallSteps(benchmark::State& state) {
  BenchHall& h = hall(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  h.tracer->setLiteralScan(state.range(2) != 0);
  const PyramidLimits limits = pyramidLimitsOf(*library().settings);
  std::uint64_t steps = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const PyramidOutcome out = tracePyramid(*h.tracer, h.cells[next], h.emissions[next], limits);
    steps += out.steps;
    next = (next + 1) % h.cells.size();
  }
  state.counters["faces"] = h.faces;
  state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(2) ? "list scan" : "hierarchy");
}

// Halls of about 6, 100, 1 000, 10 000 and 60 000 faces, 5 and 100
// receivers, each traced by the list scan (1) and through the hierarchy (0).
void hallSizes(benchmark::internal::Benchmark* b) {
  for (int faces : {6, 100, 1000, 10000, 60000})
    for (int receivers : {5, 100})
      for (int literal : {1, 0}) b->Args({faces, receivers, literal});
}
BENCHMARK(BM_HallSteps)->Apply(hallSizes)->Unit(benchmark::kMicrosecond);

// Building the hierarchy, once per run.
void BM_HallBuild(benchmark::State& state) {
  BenchHall& h = hall(static_cast<int>(state.range(0)), 5);
  std::size_t nodes = 0;
  for (auto _ : state) {
    SurfaceBvh bvh(*h.surfaces);
    nodes = bvh.nodeCount();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["faces"] = h.faces;
  state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_HallBuild)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Random rays from points of the hall's free grid, fixed per hall.
struct Rays {
  std::vector<Vector3> origins;
  std::vector<Vector3> directions;
};

Rays randomRays(const BenchHall& h, int count) {
  Rays rays;
  std::uint32_t state = 314159;
  auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
  };
  for (int i = 0; i < count; ++i) {
    // Starting points where the pyramids of the hall have been: on the way
    // of the first cells' central rays, which stay outside the boxes.
    const PyramidCell& c = h.cells[i % h.cells.size()];
    rays.origins.push_back(c.apex + c.shape.axis * (0.05 + 0.5 * draw()));
    Vector3 d;
    do d = {draw() - 0.5, draw() - 0.5, draw() - 0.5};
    while (length(d) < 0.1);
    rays.directions.push_back(unit(d));
  }
  return rays;
}

#ifdef VELTROX_WITH_EMBREE
struct EmbreeScene {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  explicit EmbreeScene(const TraceSurfaces& s) {
    device = rtcNewDevice("threads=1");
    scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    std::vector<float> v;
    std::vector<unsigned> t;
    for (const TraceSlot& slot : s.slots) {
      const TracePolygon& p = s.polygons[slot.polygon];
      const unsigned base = static_cast<unsigned>(v.size() / 3);
      for (std::uint16_t i = 0; i < p.vertexCount; ++i) {
        const Vector3& q = s.vertices[p.firstVertex + i];
        v.insert(v.end(), {float(q.x), float(q.y), float(q.z)});
      }
      for (std::uint16_t i = 1; i + 1 < p.vertexCount; ++i)
        t.insert(t.end(), {base, base + i, base + i + 1u});
    }
    auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), v.size() / 3));
    std::copy(v.begin(), v.end(), vb);
    auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), t.size() / 3));
    std::copy(t.begin(), t.end(), ib);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
  }
  ~EmbreeScene() {
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
  }
};
#endif

void BM_HallNearest(benchmark::State& state) {
  BenchHall& h = hall(static_cast<int>(state.range(0)), 5);
  const int mode = static_cast<int>(state.range(1));
  const Rays rays = randomRays(h, 4096);
  std::size_t next = 0;
  std::uint64_t met = 0;
  if (mode != 2) {
    const SurfaceBvh four(*h.surfaces, 4);
    std::unique_ptr<Tracer> fourWide;
    if (mode == 3) {
      fourWide = std::make_unique<Tracer>(
          TraceContext{*library().settings, *h.surfaces, h.none, nullptr, &four});
    }
    Tracer& t = mode == 3 ? *fourWide : *h.bare;
    t.setLiteralScan(mode == 0);
    t.start(h.cells[0], h.emissions[0]);
    for (auto _ : state) {
      met += t.nearestFaces(Ray(rays.directions[next], rays.origins[next], true), false) > 0;
      next = (next + 1) % rays.origins.size();
    }
    state.SetLabel(mode == 0 ? "list scan" : mode == 3 ? "hierarchy, four-wide" : "hierarchy");
  } else {
#ifdef VELTROX_WITH_EMBREE
    EmbreeScene scene(*h.surfaces);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (auto _ : state) {
      RTCRayHit q{};
      const Vector3& o = rays.origins[next];
      const Vector3& d = rays.directions[next];
      q.ray.org_x = float(o.x), q.ray.org_y = float(o.y), q.ray.org_z = float(o.z);
      q.ray.dir_x = float(d.x), q.ray.dir_y = float(d.y), q.ray.dir_z = float(d.z);
      q.ray.tnear = 1e-6f;
      q.ray.tfar = 1e9f;
      q.ray.mask = ~0u;
      q.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rtcIntersect1(scene.scene, &context, &q);
      met += q.hit.geomID != RTC_INVALID_GEOMETRY_ID;
      next = (next + 1) % rays.origins.size();
    }
    state.SetLabel("embree");
#else
    state.SkipWithError("built without Embree");
#endif
  }
  state.counters["faces"] = h.faces;
  state.counters["queries/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["met"] = double(met) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_HallNearest)
    ->ArgsProduct({{6, 100, 1000, 10000, 60000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace veltrox
