// Worker threads that trace the pyramids of a run while the run's thread
// takes what each contributed, in pyramid order (see PyramidRecord). The
// workers draw the pyramids themselves, in order, from the run's supply, so
// that none of them waits for the run's thread to hand out work. At most a
// window of pyramids (WindowPerThread a thread) are being traced or waiting
// to be delivered, which bounds the memory of their records.
//
// The receivers' hits are delivered either by the run's thread, with the rest
// of each pyramid, or, when no hit records are written, in lanes: the
// receivers are shared out among the first workers, each of which delivers
// the hits of its own receivers, pyramid after pyramid in order, whenever it
// can while it traces. A thread with nothing else to do takes over a lane
// that is behind (its worker busy with a long pyramid, or not running), one
// thread at a time. Every receiver's sums are formed in pyramid order
// either way.
//
// With lanes the run's thread holds no record: what it takes of a pyramid
// (its figures and cell) is copied aside when the pyramid is traced, so a
// run's thread that is late, or tracing a long pyramid itself, holds up
// neither the workers nor the lanes.
//
//   PyramidPool pool(context, limits, threads);
//   pool.begin(1, n, supply, sinks);           // or nullptr: no lanes
//   while (const PyramidRecord* r = pool.wait(i)) {   // in order of i
//     r->apply(...) or r->logEscape(...); pool.release(i);
//   }
//   pool.settle();                             // end of a source or a cancel
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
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

class HitSink;
class Tracer;
struct TraceContext;

// What a pyramid is traced from.
struct PyramidStart {
  PyramidCell cell;
  Spectrum emission;
  // With a seed its randomised reflections draw from a generator of its own.
  std::optional<std::uint32_t> seed;
};

class PyramidPool {
 public:
  // Pyramids in flight per worker thread: enough for a pyramid far longer
  // than the others, or a lane behind the rest, not to stop the workers.
  static constexpr unsigned WindowPerThread = 16;

  // Fills in pyramid `index`; false when there is none, which ends the
  // sequence. Called by the workers, one at a time and in order of index.
  using Supply = std::function<bool(std::int64_t index, PyramidStart& start)>;

  // Every worker's tracer is made from the context (and reads its shared
  // hierarchy when it has one).
  PyramidPool(const TraceContext& context, const PyramidLimits& limits, unsigned threads);
  ~PyramidPool();
  PyramidPool(const PyramidPool&) = delete;
  PyramidPool& operator=(const PyramidPool&) = delete;

  // The workers and the run's thread, which traces pyramids while it waits.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Starts tracing pyramids first to last from the supply. With `lanesTo`
  // (the tracers' receivers by position) the workers deliver the hits in
  // lanes; without, the run's thread does, through PyramidRecord::apply.
  // Only while nothing is in flight: at first or after settle.
  void begin(std::int64_t first, std::int64_t last, Supply supply, HitSink* const* lanesTo);
  // Whether the lanes deliver the hits of the current sequence.
  bool inLanes() const { return laneCount_.load(std::memory_order_relaxed) > 0; }
  // Lanes for so many receivers and workers: one for every ReceiversPerLane
  // receivers, at most half the workers (one when there are fewer than 4).
  static constexpr std::size_t ReceiversPerLane = 8;
  static unsigned laneCountFor(std::size_t receivers, unsigned workers);
  // Waits until pyramid `index` is traced, tracing others meanwhile; null
  // when the supply gave out before it. A failure of its worker is
  // rethrown. In order of index. With lanes the record holds the figures
  // only (PyramidRecord::copyFigures), not the hits.
  const PyramidRecord* wait(std::int64_t index);
  // The run's thread is done with the pyramid; in order of index.
  void release(std::int64_t index);
  // The cell of a traced pyramid, until it is released.
  const PyramidCell& cell(std::int64_t index);
  // Draws no more pyramids, waits for those being traced and delivered, and
  // frees every slot.
  void settle();

 private:
  struct alignas(64) Job {
    // Drawn, and not yet let go of by everyone who takes part in it.
    std::atomic<bool> busy{false};
    // The index of the pyramid once it is traced.
    std::atomic<std::int64_t> traced{-1};
    // The run's thread and the lanes still to be done with it.
    std::atomic<std::uint32_t> holders{0};
    std::int64_t index = 0;
    PyramidStart start;
    PyramidRecord record;
    std::exception_ptr failure;
  };
  struct alignas(64) Lane {
    // The next pyramid whose hits this lane delivers.
    std::atomic<std::int64_t> next{0};
    // Held by the one thread delivering the lane.
    std::atomic<bool> delivering{false};
  };
  // What the run's thread takes of a pyramid traced while the lanes deliver.
  struct alignas(64) Taken {
    // The index of the pyramid copied here.
    std::atomic<std::int64_t> ready{-1};
    PyramidCell cell;
    PyramidRecord figures;
    std::exception_ptr failure;
  };
  // Pyramids copied aside for the run's thread per slot of the window: far
  // ahead of it, so that it is never what the workers wait for.
  static constexpr unsigned TakenPerSlot = 8;
  // A sleep that misses no event: a sleeper reads the epoch, counts itself
  // in, looks once more for work and waits for the epoch to move; an event
  // changes what it changes, then moves the epoch if anyone sleeps. Nobody
  // sleeping, an event costs one load. (A mutex and a condition rather than
  // std::atomic::wait, which can miss a wake-up where the platform has no
  // futex.)
  struct alignas(64) EventCount {
    std::mutex mutex;
    std::condition_variable woken;
    std::atomic<std::uint32_t> epoch{0};
    std::atomic<std::uint32_t> sleepers{0};
    // Wakes one sleeper, or every one: an event that makes work for one
    // thread wakes one, which does all there is before it sleeps again.
    // Every worker can do every kind of work (draw, or deliver any lane),
    // so whichever wakes can use the event.
    void signal(bool all = false);
    template <class Ready>
    void sleepUnless(Ready ready);
  };
  // What the step hook of a worker's pyramid needs.
  struct StepContext {
    PyramidPool* pool;
    std::uint32_t* pumps;
    unsigned lane;  // the worker's lane, or NoLane
  };
  static constexpr unsigned NoLane = ~0u;

  Job& slot(std::int64_t index) { return jobs_[static_cast<std::size_t>(index & slotMask_)]; }
  const Job& slot(std::int64_t index) const {
    return jobs_[static_cast<std::size_t>(index & slotMask_)];
  }
  void work(unsigned worker);
  // Whether the worker has something to do: stop, its lane, or a draw.
  bool hasWork(unsigned lane) const;
  bool canDraw() const;
  // Draws the next pyramid into its slot; null when there is none to draw.
  Job* draw();
  void trace(Tracer& tracer, Job& job, unsigned lane);
  void publish(Job& job);
  static void onSteps(void* context);
  Taken& taken(std::int64_t index) { return taken_[static_cast<std::size_t>(index & takenMask_)]; }
  // Delivers what lane k can, in order, unless another thread is at it;
  // whether it delivered any pyramid.
  bool deliverLane(unsigned k);
  // Delivers some lane that is ready and free; whether it did.
  bool deliverAnyLane();
  bool laneReady(unsigned k) const;
  bool laneFree(unsigned k) const;
  // Whether pyramid `index` (inside the pool) is there for the run's thread.
  bool isTaken(std::int64_t index);
  // One holder is done with the job; the last one frees its slot.
  void letGo(Job& job);
  // Waits, spinning a little first, until `ready`.
  template <class Ready>
  static void await(EventCount& events, Ready ready);

  // Read by every thread at every look for work and written only by begin
  // and the constructor: on lines of their own, apart from what is written
  // often, so that one thread's write does not send the others back to
  // memory.
  PyramidLimits limits_;
  // So many slots and pyramids copied aside, both powers of two: a
  // pyramid's place is its index masked.
  std::vector<Job> jobs_;
  std::vector<Lane> lanes_;
  std::vector<Taken> taken_;
  std::int64_t slotMask_ = 0;
  std::int64_t takenMask_ = 0;
  // Pyramids are numbered on from one sequence to the next inside the pool,
  // so that a lane never meets a number of an earlier sequence: pyramid i
  // of the caller's sequence is offset_ + i here.
  std::int64_t offset_ = 0;
  // Lanes: receivers_ set, laneCount_ > 0; receiver r in lane laneOf_[r].
  // Changed only by begin, with nothing in flight.
  HitSink* const* receivers_ = nullptr;
  std::atomic<unsigned> laneCount_{0};
  std::vector<std::uint32_t> laneOf_;
  std::vector<std::unique_ptr<Tracer>> tracers_;
  std::vector<std::thread> workers_;
  // Drawing: the supply is called under drawing_, in order of index, while
  // drawerIn_ is set. A thread that would draw reads the flag before it
  // tries the lock: trying takes the lock's line from the drawer however
  // the try ends.
  alignas(64) std::mutex drawing_;
  std::atomic<bool> drawerIn_{false};
  Supply supply_;
  // The pyramids from nextDraw_ to before end_ are still to be drawn; end_
  // comes down when the supply gives out or the pool settles.
  alignas(64) std::atomic<std::int64_t> nextDraw_{0};
  std::atomic<std::int64_t> end_{0};
  std::atomic<bool> stop_{false};
  // The run's thread's: the first pyramid it has not released, and the one
  // it waits for (-1: none).
  alignas(64) std::atomic<std::int64_t> nextRelease_{0};
  std::atomic<std::int64_t> awaited_{-1};
  EventCount workerEvents_;
  EventCount callerEvents_;
};

}  // namespace veltrox
