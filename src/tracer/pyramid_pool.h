// Worker threads that trace the pyramids of a run while the run's thread
// hands them out in order and applies what each contributed, in the same
// order (see PyramidRecord). At most `window` pyramids are queued, being
// traced or waiting to be applied, which bounds the memory of their records.
//
//   PyramidPool pool(surfaces, receivers, settings, limits, threads, &hierarchy);
//   pool.submit(i, cell, emission, seed);         // while pool.hasRoom(i)
//   pool.start();
//   const PyramidRecord& r = pool.wait(i);        // in order of i
//   r.apply(...); pool.release(i);
//   pool.settle();                                // end of a source or a cancel
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "acoustics/band_spectrum.h"
#include "tracer/pyramid_generator.h"
#include "tracer/pyramid_record.h"
#include "tracer/source_trace.h"

namespace veltrox {

class MicrophoneTable;
class SurfaceBvh;
class TraceSettings;
class TraceSurfaces;
class Tracer;

class PyramidPool {
 public:
  // Pyramids in flight per worker thread.
  static constexpr unsigned WindowPerThread = 4;

  // Every worker's tracer reads the run's hierarchy `shared` when given
  // (else each builds its own when it needs one).
  PyramidPool(const TraceSurfaces& surfaces, const MicrophoneTable& receivers, const TraceSettings& settings,
              const PyramidLimits& limits, unsigned threads, const SurfaceBvh* shared = nullptr);
  ~PyramidPool();
  PyramidPool(const PyramidPool&) = delete;
  PyramidPool& operator=(const PyramidPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }
  unsigned window() const { return static_cast<unsigned>(jobs_.size()); }

  // Whether pyramid `index` can be submitted: its slot has been released.
  bool hasRoom(std::int64_t index);
  // Queues the pyramid; with a seed its randomised reflections draw from a
  // generator of its own. The workers are woken by start().
  void submit(std::int64_t index, const PyramidCell& cell, const Spectrum& emission,
              std::optional<std::uint32_t> seed);
  // Wakes the workers for what has been queued: once per batch rather than
  // per pyramid, since waking a sleeping thread costs the run's thread more
  // than handing out a pyramid.
  void start();
  // Waits until the pyramid is traced. A failure of its worker is rethrown.
  const PyramidRecord& wait(std::int64_t index);
  void release(std::int64_t index);
  // The cell of a submitted pyramid, until it is released.
  const PyramidCell& cell(std::int64_t index) { return slot(index).cell; }
  // Drops the queued pyramids not yet started, waits for those being traced
  // and frees every slot.
  void settle();

 private:
  enum class State { Free, Queued, Running, Done };
  struct Job {
    State state = State::Free;
    std::int64_t index = 0;
    PyramidCell cell;
    Spectrum emission;
    std::optional<std::uint32_t> seed;
    PyramidRecord record;
    std::exception_ptr failure;
  };

  Job& slot(std::int64_t index) { return jobs_[static_cast<std::size_t>(index % jobs_.size())]; }
  void work(Tracer& tracer);

  PyramidLimits limits_;
  std::vector<Job> jobs_;
  // The queue: pyramids are submitted and started in the order of their
  // numbers, so the queued ones are those from nextStart_ to before nextSubmit_.
  std::int64_t nextStart_ = 0;
  std::int64_t nextSubmit_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: a job was queued, or stop
  std::condition_variable done_;  // the run's thread: a job was finished
  unsigned running_ = 0;
  bool stop_ = false;
  std::vector<std::unique_ptr<Tracer>> tracers_;
  std::vector<std::thread> workers_;
};

}  // namespace veltrox
