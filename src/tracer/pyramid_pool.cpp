#include "tracer/pyramid_pool.h"

#include <algorithm>
#include <bit>
#include <chrono>

#include "tracer/tracer.h"

namespace veltrox {

namespace {

// How long a thread looks for work before it sleeps: much shorter than a
// pyramid, much longer than handing one over. Sleeping and waking cost far
// more than that in a run that keeps every core busy.
constexpr auto SpinTime = std::chrono::microseconds(50);
// While settling, the run's thread looks this often.
constexpr auto SettlePoll = std::chrono::microseconds(20);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waiting for work: a spin for SpinTime that now and then gives the core to
// another runnable thread (there may be more threads than cores), then
// sleeps.
class Backoff {
 public:
  Backoff() : until_(std::chrono::steady_clock::now() + SpinTime) {}
  template <class Sleep>
  void pause(Sleep sleep) {
    if (++spins_ % 64 != 0) {
      relax();
    } else if (std::chrono::steady_clock::now() < until_) {
      std::this_thread::yield();
    } else {
      sleep();
    }
  }

 private:
  std::chrono::steady_clock::time_point until_;
  unsigned spins_ = 0;
};

}  // namespace

void PyramidPool::EventCount::signal(bool all) {
  if (sleepers.load() == 0) return;
  {
    std::lock_guard lock(mutex);
    epoch.fetch_add(1);
  }
  if (all)
    woken.notify_all();
  else
    woken.notify_one();
}

template <class Ready>
void PyramidPool::EventCount::sleepUnless(Ready ready) {
  std::unique_lock lock(mutex);
  const std::uint32_t seen = epoch.load();
  sleepers.fetch_add(1);
  if (!ready()) woken.wait(lock, [&] { return epoch.load() != seen; });
  sleepers.fetch_sub(1);
}

template <class Ready>
void PyramidPool::await(EventCount& events, Ready ready) {
  Backoff backoff;
  while (!ready()) backoff.pause([&] { events.sleepUnless(ready); });
}

PyramidPool::PyramidPool(const TraceContext& context, const PyramidLimits& limits, unsigned threads)
    : limits_(limits),
      jobs_(std::bit_ceil(std::size_t(threads < 1 ? 1 : threads) * WindowPerThread)),
      taken_(jobs_.size() * TakenPerSlot),
      slotMask_(std::int64_t(jobs_.size()) - 1),
      takenMask_(std::int64_t(taken_.size()) - 1) {
  // The run's thread is one of them: it traces too while it waits.
  const unsigned workers = threads > 1 ? threads - 1 : 1;
  for (unsigned i = 0; i <= workers; ++i) tracers_.push_back(std::make_unique<Tracer>(context));
  laneOf_.resize(tracers_.front()->receivers().size());
  lanes_ = std::vector<Lane>(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this, i] { work(i); });
  } catch (...) {
    // A thread that cannot be started leaves fewer workers; none is fatal
    // only when there is not even one.
    if (workers_.empty()) throw;
  }
}

PyramidPool::~PyramidPool() {
  stop_.store(true);
  workerEvents_.signal(true);
  for (std::thread& t : workers_) t.join();
}

unsigned PyramidPool::laneCountFor(std::size_t receivers, unsigned workers) {
  if (receivers == 0 || workers == 0) return 0;
  // Every lane's worker keeps its receivers in its own cache, and every hit
  // travels from the core that traced it to its lane's: more lanes than the
  // load needs cost more in that traffic than they share out. Measured on
  // 1000 faces at Level 12 with 15 threads, the best was one lane for 5
  // receivers, 2 to 4 for 20 and 4 to 7 for 100; with the hits written past
  // the cache, still one lane for 5 (two or three lost 6 to 8 % of the
  // rate), and 4 as good as 7 for 100.
  const std::size_t wanted = (receivers + ReceiversPerLane - 1) / ReceiversPerLane;
  const std::size_t most = std::max(1u, workers / 2);
  return static_cast<unsigned>(std::min(wanted, most));
}

void PyramidPool::begin(std::int64_t first, std::int64_t last, Supply supply,
                        HitSink* const* lanesTo) {
  {
    std::lock_guard lock(drawing_);
    supply_ = std::move(supply);
    receivers_ = lanesTo;
    const std::size_t count = laneOf_.size();
    const unsigned lanes =
        lanesTo ? laneCountFor(count, static_cast<unsigned>(workers_.size())) : 0;
    // Neighbouring receivers share a lane, the lanes as even as can be.
    for (std::size_t r = 0; r < count; ++r)
      laneOf_[r] = lanes ? static_cast<std::uint32_t>(r * lanes / count) : 0;
    laneCount_.store(lanes);
    const std::int64_t start = nextDraw_.load();
    offset_ = start - first;
    nextRelease_.store(start);
    for (Lane& lane : lanes_) lane.next.store(start);
    end_.store(last < first ? start : start + (last - first) + 1);
  }
  workerEvents_.signal(true);
}

void PyramidPool::work(unsigned worker) {
  Tracer& tracer = *tracers_[worker];
  while (!stop_.load()) {
    const unsigned lane = worker < laneCount_.load(std::memory_order_relaxed) ? worker : NoLane;
    // Delivering comes first: it frees the slots the window needs.
    if (lane != NoLane && laneFree(lane) && deliverLane(lane)) continue;
    if (Job* job = draw()) {
      // Slots freed together (a lane catching up after a stall) wake one
      // sleeper; each that finds more to draw wakes the next, so that every
      // thread is back at work within a few hand-overs, not one at a time
      // as its pyramid is traced.
      if (canDraw()) workerEvents_.signal();
      trace(tracer, *job, lane);
      publish(*job);
      continue;
    }
    // Nothing to draw: the window waits for a lane, which this thread can
    // take over while the lane's own worker is tracing.
    if (deliverAnyLane()) continue;
    await(workerEvents_, [&] { return hasWork(worker); });
  }
}

bool PyramidPool::hasWork(unsigned /*worker*/) const {
  if (stop_.load() || canDraw()) return true;
  const unsigned lanes = laneCount_.load(std::memory_order_relaxed);
  for (unsigned k = 0; k < lanes; ++k)
    if (laneFree(k)) return true;
  return false;
}

bool PyramidPool::canDraw() const {
  const std::int64_t next = nextDraw_.load();
  if (next >= end_.load() || slot(next).busy.load()) return false;
  // With lanes the pyramid's figures wait for the run's thread aside.
  return laneCount_.load(std::memory_order_relaxed) == 0 ||
         next < nextRelease_.load() + std::int64_t(taken_.size());
}

PyramidPool::Job* PyramidPool::draw() {
  if (!canDraw() || drawerIn_.load(std::memory_order_relaxed)) return nullptr;
  // Another worker drawing is done in a moment: look again rather than wait.
  std::unique_lock lock(drawing_, std::try_to_lock);
  // Looked at again now that no other drawer can move on: the slot, the end
  // and the room among the pyramids copied aside may all have changed.
  if (!lock || !canDraw()) return nullptr;
  drawerIn_.store(true, std::memory_order_relaxed);
  const struct Out {
    std::atomic<bool>& in;
    ~Out() { in.store(false, std::memory_order_relaxed); }
  } out{drawerIn_};
  const std::int64_t index = nextDraw_.load();
  Job& job = slot(index);
  job.failure = nullptr;
  bool given = true;
  try {
    given = supply_(index - offset_, job.start);
  } catch (...) {
    // Traced as a failure, which the run's thread rethrows in its turn.
    job.failure = std::current_exception();
  }
  if (!given) {
    end_.store(index);
    callerEvents_.signal();
    return nullptr;
  }
  job.index = index;
  job.traced.store(-1);
  // The lanes hold the record, or, without them, the run's thread.
  const unsigned lanes = laneCount_.load(std::memory_order_relaxed);
  job.holders.store(lanes > 0 ? lanes : 1);
  job.busy.store(true);
  nextDraw_.store(index + 1);
  return &job;
}

void PyramidPool::onSteps(void* context) {
  const StepContext& c = *static_cast<StepContext*>(context);
  ++*c.pumps;
  // A lane also goes on in the middle of its worker's pyramid, so that it
  // keeps up with the others however long the pyramid.
  if (c.lane != NoLane) c.pool->deliverLane(c.lane);
}

void PyramidPool::trace(Tracer& tracer, Job& job, unsigned lane) {
  if (job.failure) return;
  try {
    PyramidRecord& record = job.record;
    // The lane map is only changed by begin, with nothing in flight.
    record.clear(laneOf_.data(), laneCount_.load(std::memory_order_relaxed));
    tracer.recordInto(&record);
    if (job.start.seed) tracer.seedRandom(*job.start.seed);
    StepContext context{this, &record.pumps, lane};
    record.outcome = tracePyramid(tracer, job.start.cell, job.start.emission, limits_, nullptr,
                                  onSteps, &context);
    record.pathLength = tracer.pyramid().pathLength;
    record.pathSquares = tracer.pyramid().pathSquares;
    record.escapedRay = tracer.pyramid().ray;
  } catch (...) {
    job.failure = std::current_exception();
  }
  job.record.closeLanes();
}

void PyramidPool::publish(Job& job) {
  // Once traced the job may be delivered, let go of and drawn again for
  // another pyramid before this thread is through: its index is read before.
  const std::int64_t index = job.index;
  if (laneCount_.load(std::memory_order_relaxed) > 0) {
    // Room for it was seen when it was drawn.
    Taken& t = taken(index);
    t.cell = job.start.cell;
    t.figures.copyFigures(job.record);
    t.failure = job.failure;
    t.ready.store(index);
  }
  job.traced.store(index);
  if (awaited_.load() == index) callerEvents_.signal();
  // A lane may be waiting for it: one thread is woken to deliver it.
  const unsigned lanes = laneCount_.load(std::memory_order_relaxed);
  for (unsigned k = 0; k < lanes; ++k)
    if (lanes_[k].next.load() == index) {
      workerEvents_.signal();
      break;
    }
}

bool PyramidPool::laneReady(unsigned k) const {
  const std::int64_t next = lanes_[k].next.load();
  return slot(next).traced.load() == next;
}

bool PyramidPool::laneFree(unsigned k) const {
  return !lanes_[k].delivering.load(std::memory_order_relaxed) && laneReady(k);
}

bool PyramidPool::deliverLane(unsigned k) {
  Lane& lane = lanes_[k];
  bool delivered = false;
  // A pyramid traced just as this thread lets go of the lane would be left
  // to no one: look once more after letting go.
  while (laneReady(k)) {
    if (lane.delivering.exchange(true, std::memory_order_acquire)) return delivered;
    for (;;) {
      const std::int64_t next = lane.next.load();
      Job& job = slot(next);
      if (job.traced.load() != next) break;
      // A failed pyramid's record may be partial: the run stops at it anyway.
      if (!job.failure) job.record.applyLane(receivers_, k);
      lane.next.store(next + 1);
      letGo(job);
      delivered = true;
    }
    lane.delivering.store(false, std::memory_order_release);
  }
  return delivered;
}

bool PyramidPool::deliverAnyLane() {
  const unsigned lanes = laneCount_.load(std::memory_order_relaxed);
  for (unsigned k = 0; k < lanes; ++k)
    if (laneFree(k) && deliverLane(k)) return true;
  return false;
}

void PyramidPool::letGo(Job& job) {
  if (job.holders.fetch_sub(1) != 1) return;
  // Once free the slot may be drawn again at once, index and all.
  const std::int64_t index = job.index;
  job.traced.store(-1);
  job.busy.store(false);
  // Slots are let go of in order: a drawer waits for this one only when it
  // is the next to be drawn. Waking anyone for the others, or everyone for
  // this one, costs the thread letting go a call into the kernel a pyramid
  // just when the window is full.
  if (nextDraw_.load() == index + std::int64_t(jobs_.size())) workerEvents_.signal();
}

bool PyramidPool::isTaken(std::int64_t index) {
  if (laneCount_.load(std::memory_order_relaxed) > 0) return taken(index).ready.load() == index;
  return slot(index).traced.load() == index;
}

const PyramidRecord* PyramidPool::wait(std::int64_t i) {
  const std::int64_t index = offset_ + i;
  const auto done = [&] { return isTaken(index) || index >= end_.load(); };
  awaited_.store(index);
  Backoff backoff;
  while (!done()) {
    if (Job* drawn = draw()) {
      trace(*tracers_.back(), *drawn, NoLane);
      publish(*drawn);
    } else if (!deliverAnyLane()) {
      backoff.pause([&] { callerEvents_.sleepUnless(done); });
    }
  }
  awaited_.store(-1);
  if (!isTaken(index)) return nullptr;
  if (laneCount_.load(std::memory_order_relaxed) > 0) {
    const Taken& t = taken(index);
    if (t.failure) std::rethrow_exception(t.failure);
    return &t.figures;
  }
  const Job& job = slot(index);
  if (job.failure) std::rethrow_exception(job.failure);
  return &job.record;
}

const PyramidCell& PyramidPool::cell(std::int64_t i) {
  const std::int64_t index = offset_ + i;
  if (laneCount_.load(std::memory_order_relaxed) > 0) return taken(index).cell;
  return slot(index).start.cell;
}

void PyramidPool::release(std::int64_t i) {
  const std::int64_t index = offset_ + i;
  nextRelease_.store(index + 1);
  if (laneCount_.load(std::memory_order_relaxed) == 0)
    letGo(slot(index));
  else if (nextDraw_.load() == index + std::int64_t(taken_.size()))
    // A drawer waits for room among the pyramids copied aside.
    workerEvents_.signal();
}

void PyramidPool::settle() {
  {
    std::lock_guard lock(drawing_);
    end_.store(nextDraw_.load());
  }
  // Those being traced end, and the lanes deliver them; without lanes the
  // run's thread lets go of everything traced that it has not released.
  const std::int64_t to = nextDraw_.load();
  if (laneCount_.load(std::memory_order_relaxed) == 0) {
    const auto traced = [&](std::int64_t i) { return slot(i).traced.load() == i; };
    for (std::int64_t i = nextRelease_.load(); i < to; ++i)
      while (!traced(i)) std::this_thread::sleep_for(SettlePoll);
    for (std::int64_t i = nextRelease_.load(); i < to; ++i) letGo(slot(i));
  }
  nextRelease_.store(to);
  while (std::any_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.busy.load(); }))
    std::this_thread::sleep_for(SettlePoll);
  // The supply may refer to what the run's thread is about to drop.
  std::lock_guard lock(drawing_);
  supply_ = nullptr;
}

}  // namespace veltrox
