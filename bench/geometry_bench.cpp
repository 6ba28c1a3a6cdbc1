// Cost of the geometric operations the tracer calls several times per step.
#include <benchmark/benchmark.h>

#include "foundation/geometry.h"

namespace veltrox {
namespace {

void BM_IntersectRayPlane(benchmark::State& state) {
  const Plane plane = Plane::fromNormalAndPoint({0.3, 0.4, 0.5}, {1, 2, 3});
  Ray ray = Ray::between({0, 0, 0}, {1, 1, 1});
  Vector3 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(intersectRayPlane(ray, plane, out));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntersectRayPlane);

void BM_MirrorInPlane(benchmark::State& state) {
  const Plane plane = Plane::fromNormalAndPoint({0.3, 0.4, 0.5}, {1, 2, 3});
  Vector3 p{4, 5, 6};
  for (auto _ : state) {
    p = mirrorInPlane(p, plane);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MirrorInPlane);

}  // namespace
}  // namespace veltrox
