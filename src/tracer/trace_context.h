// What a tracer works with, handed to it by the run: a snapshot of the
// settings (copied where the tracer needs them), the traced surfaces, the
// receivers with the sinks their hits go to, and the hit records of the
// source being traced. Everything it names outlives the tracers made from it.
//   const TraceContext context{settings, surfaces, receivers, &hitOutput};
//   Tracer tracer(context);
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/geometry.h"

namespace veltrox {

class HitSink;
class SurfaceBvh;
class TraceSettings;
class TraceSurfaces;

// One receiver: its number in the files (1, 2, ...), where it is and where
// its hits go.
struct TraceReceiver {
  std::uint16_t index = 0;
  Vector3 position;
  HitSink* sink = nullptr;
};

// The hit records of the source being traced: the open file (none: no
// records are written) and the source's index. Looked up at every record,
// so that the run may open another file for the next source.
struct HitOutput {
  std::FILE* file = nullptr;
  std::uint16_t source = 0;
};

struct TraceContext {
  const TraceSettings& settings;
  const TraceSurfaces& surfaces;
  const std::vector<TraceReceiver>& receivers;
  const HitOutput* hits = nullptr;
  // A hierarchy over `surfaces` built by the run and read by every tracer of
  // it at once (its queries are const); without it each tracer builds its
  // own when it needs one.
  const SurfaceBvh* shared = nullptr;
};

}  // namespace veltrox
