// Cost of the surface point tests the tracer runs for every candidate
// surface of every pyramid step, and of reading a model.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/entity_list.h"
#include "model/face.h"
#include "model/model_reader.h"
#include "run/messages.h"

namespace veltrox {
namespace {

Face prepared(const std::vector<Vector3>& points) {
  Face face;
  face.setVertices(points.data(), points.size(), boxDiagnostics());
  return face;
}

// Points in and around the surface, so that every branch of the test runs.
std::vector<Vector3> probes() {
  std::vector<Vector3> points;
  for (int i = 0; i < 64; ++i) points.emplace_back(-0.5 + 0.05 * i, 0.5 + 0.03 * (i % 7), 0.0);
  return points;
}

void containsOn(benchmark::State& state, const Face& face) {
  const std::vector<Vector3> points = probes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(face.contains(points[i]));
    i = (i + 1) & 63;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ContainsRectangle(benchmark::State& state) {
  containsOn(state, prepared({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}));
}
BENCHMARK(BM_ContainsRectangle);

void BM_ContainsTriangle(benchmark::State& state) {
  containsOn(state, prepared({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
}
BENCHMARK(BM_ContainsTriangle);

void BM_ContainsOctagon(benchmark::State& state) {
  containsOn(state, prepared({{1, 0, 0},
                              {2, 0, 0},
                              {3, 1, 0},
                              {3, 2, 0},
                              {2, 3, 0},
                              {1, 3, 0},
                              {0, 2, 0},
                              {0, 1, 0}}));
}
BENCHMARK(BM_ContainsOctagon);

void BM_DistanceToEdgesOctagon(benchmark::State& state) {
  const Face face = prepared(
      {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 2, 0}, {2, 3, 0}, {1, 3, 0}, {0, 2, 0}, {0, 1, 0}});
  const std::vector<Vector3> points = probes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(face.distanceToEdges(points[i]));
    i = (i + 1) & 63;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DistanceToEdgesOctagon);

void BM_ReadModel(benchmark::State& state) {
  std::ostringstream text;
  text << "EntityList\n";
  for (int i = 0; i < 1000; ++i)
    text << "Face 0 1 4  " << i << " 0 0  " << i + 1 << " 0 0  " << i + 1 << " 1 0  " << i
         << " 1 0\n";
  text << "End\n";
  const std::string model = text.str();
  for (auto _ : state) {
    std::istringstream in(model);
    EntityList list;
    readModel(in, list, boxDiagnostics());
    benchmark::DoNotOptimize(list.count());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("faces");
}
BENCHMARK(BM_ReadModel);

}  // namespace
}  // namespace veltrox
