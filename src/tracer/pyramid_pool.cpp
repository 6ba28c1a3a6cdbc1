#include "tracer/pyramid_pool.h"

#include <algorithm>

#include "tracer/tracer.h"

namespace veltrox {

namespace {

void countPump(void* context) {
  ++*static_cast<std::uint32_t*>(context);
}

}  // namespace

PyramidPool::PyramidPool(const TraceSurfaces& surfaces, const MicrophoneTable& receivers,
                         const TraceSettings& settings, const PyramidLimits& limits, unsigned threads,
                         const SurfaceBvh* shared)
    : limits_(limits), jobs_(std::size_t(threads < 1 ? 1 : threads) * WindowPerThread) {
  if (threads < 1) threads = 1;
  for (unsigned i = 0; i < threads; ++i) tracers_.push_back(std::make_unique<Tracer>(surfaces, receivers, settings, shared));
  receiverCount_ = static_cast<std::uint32_t>(tracers_.front()->receivers().size());
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, i] { work(*tracers_[i]); });
  } catch (...) {
    // A thread that cannot be started leaves fewer workers; none is fatal
    // only when there is not even one.
    if (workers_.empty()) throw;
  }
}

PyramidPool::~PyramidPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PyramidPool::work(Tracer& tracer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stop_ || nextStart_ < nextSubmit_ || applicableGroup() >= 0; });
    --idle_;
    if (stop_) return;
    // Applying comes first: it frees the slots the window needs.
    if (const int group = applicableGroup(); group >= 0) {
      applyGroup(group, lock);
      continue;
    }
    Job& job = slot(nextStart_++);
    job.state = State::Running;
    ++running_;
    const bool grouped = job.groupsLeft > 0;
    lock.unlock();
    try {
      PyramidRecord& record = job.record;
      record.clear();
      tracer.recordInto(&record);
      if (job.seed) tracer.seedRandom(*job.seed);
      record.outcome = tracePyramid(tracer, job.cell, job.emission, limits_, nullptr, countPump, &record.pumps);
      record.pathLength = tracer.pyramid().pathLength;
      record.pathSquares = tracer.pyramid().pathSquares;
      record.escapedRay = tracer.pyramid().ray;
      if (grouped) record.groupByReceiver(receiverCount_);
    } catch (...) {
      job.failure = std::current_exception();
    }
    lock.lock();
    job.state = State::Done;
    --running_;
    done_.notify_all();
  }
}

int PyramidPool::applicableGroup() const {
  for (std::size_t g = 0; g < groups_.size(); ++g)
    if (!groups_[g].busy && groups_[g].next <= released_) return static_cast<int>(g);
  return -1;
}

void PyramidPool::applyGroup(int group, std::unique_lock<std::mutex>& lock) {
  Group& g = groups_[static_cast<std::size_t>(group)];
  g.busy = true;
  ++applying_;
  const std::int64_t from = g.next;
  const std::int64_t to = released_;
  // Another sleeping worker can take the next group meanwhile.
  if (idle_ > 0 && applicableGroup() >= 0) wake_.notify_one();
  lock.unlock();
  // The slots from..to are released and not yet applied by this group, so
  // none of them is reused before it is done.
  for (std::int64_t i = from; i <= to; ++i) slot(i).record.applyReceivers(applyTo_, g.first, g.last);
  lock.lock();
  for (std::int64_t i = from; i <= to; ++i)
    if (--slot(i).groupsLeft == 0) slot(i).state = State::Free;
  g.next = to + 1;
  g.busy = false;
  --applying_;
  done_.notify_all();
}

void PyramidPool::applyInWorkers(Microphone* const* receivers) {
  std::lock_guard lock(mutex_);
  applyTo_ = receivers;
  groups_.clear();
  if (!receivers || receiverCount_ == 0) return;
  // One group per thread at most: more would only add hand-overs.
  const std::uint32_t count = std::min<std::uint32_t>(receiverCount_, static_cast<std::uint32_t>(workers_.size()));
  for (std::uint32_t k = 0; k < count; ++k) {
    Group g;
    g.first = static_cast<std::uint32_t>(std::uint64_t(receiverCount_) * k / count);
    g.last = static_cast<std::uint32_t>(std::uint64_t(receiverCount_) * (k + 1) / count);
    g.next = nextSubmit_;
    groups_.push_back(g);
  }
  released_ = nextSubmit_ - 1;
}

bool PyramidPool::hasRoom(std::int64_t index, bool wait) {
  std::unique_lock lock(mutex_);
  Job& job = slot(index);
  if (wait) done_.wait(lock, [&] { return job.state == State::Free; });
  return job.state == State::Free;
}

void PyramidPool::submit(std::int64_t index, const PyramidCell& cell, const Spectrum& emission,
                         std::optional<std::uint32_t> seed) {
  {
    std::lock_guard lock(mutex_);
    // Numbers run on from the last submitted; a gap or a step back starts a
    // new sequence (after settle nothing is queued).
    if (index != nextSubmit_) {
      nextStart_ = nextSubmit_ = index;
      for (Group& g : groups_) g.next = index;
      released_ = index - 1;
    }
    ++nextSubmit_;
    Job& job = slot(index);
    job.state = State::Queued;
    job.index = index;
    job.cell = cell;
    job.emission = emission;
    job.seed = seed;
    job.failure = nullptr;
    job.groupsLeft = static_cast<std::uint32_t>(groups_.size());
  }
}

void PyramidPool::start() {
  wake_.notify_all();
}

const PyramidRecord& PyramidPool::wait(std::int64_t index) {
  std::unique_lock lock(mutex_);
  Job& job = slot(index);
  done_.wait(lock, [&] { return job.state == State::Done; });
  if (job.failure) std::rethrow_exception(job.failure);
  return job.record;
}

void PyramidPool::release(std::int64_t index) {
  std::lock_guard lock(mutex_);
  Job& job = slot(index);
  if (job.groupsLeft == 0) {
    job.state = State::Free;
    return;
  }
  released_ = index;
  if (idle_ > 0) wake_.notify_one();
}

void PyramidPool::settle() {
  std::unique_lock lock(mutex_);
  nextStart_ = nextSubmit_;
  done_.wait(lock, [this] {
    if (running_ > 0 || applying_ > 0) return false;
    for (const Group& g : groups_)
      if (g.next <= released_) return false;
    return true;
  });
  for (Job& job : jobs_) {
    job.state = State::Free;
    job.groupsLeft = 0;
  }
  // The dropped pyramids are never released: the groups carry on after them.
  for (Group& g : groups_) g.next = nextSubmit_;
  released_ = nextSubmit_ - 1;
}

}  // namespace veltrox
