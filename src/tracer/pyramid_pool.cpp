#include "tracer/pyramid_pool.h"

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
    wake_.wait(lock, [this] { return stop_ || nextStart_ < nextSubmit_; });
    if (stop_) return;
    Job& job = slot(nextStart_++);
    job.state = State::Running;
    ++running_;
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
    } catch (...) {
      job.failure = std::current_exception();
    }
    lock.lock();
    job.state = State::Done;
    --running_;
    done_.notify_all();
  }
}

bool PyramidPool::hasRoom(std::int64_t index) {
  std::lock_guard lock(mutex_);
  return slot(index).state == State::Free;
}

void PyramidPool::submit(std::int64_t index, const PyramidCell& cell, const Spectrum& emission,
                         std::optional<std::uint32_t> seed) {
  {
    std::lock_guard lock(mutex_);
    // Numbers run on from the last submitted; a gap or a step back starts a
    // new sequence (after settle nothing is queued).
    if (index != nextSubmit_) nextStart_ = nextSubmit_ = index;
    ++nextSubmit_;
    Job& job = slot(index);
    job.state = State::Queued;
    job.index = index;
    job.cell = cell;
    job.emission = emission;
    job.seed = seed;
    job.failure = nullptr;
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
  slot(index).state = State::Free;
}

void PyramidPool::settle() {
  std::unique_lock lock(mutex_);
  nextStart_ = nextSubmit_;
  done_.wait(lock, [this] { return running_ == 0; });
  for (Job& job : jobs_) job.state = State::Free;
}

}  // namespace veltrox
