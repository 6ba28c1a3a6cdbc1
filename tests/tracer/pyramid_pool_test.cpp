// The pool against pyramids traced one after the other on this thread: the
// same histograms and lateral sums, bit for bit, whether the lanes or this
// thread deliver the hits, for several sequences in one pool, and through a
// supply that gives out, one that fails and a sequence left half-way.
#include "tracer/pyramid_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "acoustics/speaker_data.h"
#include "room_text.h"
#include "run/library.h"
#include "run/messages.h"
#include "traced_room.h"
#include "tracer/classic_random.h"

namespace veltrox {
namespace {

using testing::TracedRoom;

// Seventeen receivers, on both sides of a screen: one lane for up to three
// workers, two for four or five, three from six on.
TracedRoom hall() {
  std::string receivers;
  for (int i = 0; i < 17; ++i)
    receivers += rooms::receiver(
        {0.5 + 0.31 * i, 0.4 + std::fmod(0.7 * i, 3.2), 0.5 + std::fmod(0.45 * i, 2.0)});
  return TracedRoom(
      rooms::model(rooms::boxFaces({6, 4, 3}, 1) +
                   rooms::face({{3, 0.5, 0.5}, {3, 2.5, 0.5}, {3, 2.5, 2}, {3, 0.5, 2}}, 2, 1) +
                   rooms::source({1, 1, 1.5}, {2, 1, 1.5}) + receivers),
      "1 m, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1, 999.9, 0.3\n2 s, 0.2, 10 10 10 10 10 10 10 10 "
      "10 10\n",
      [](TraceSettings& s) {
        s.Diffusion = 1;
        s.Diffraction = 1;
        s.History = 20;
        s.Precision = 0.002;
      });
}

constexpr std::int32_t Level = 5;

// Scattering draws from each pyramid's own generator, as in a run.
std::uint32_t pyramidSeed(std::int64_t number) {
  return pyramidRandomState(12345u, 0u, static_cast<std::uint32_t>(number));
}

// Every float of every receiver: histogram classes and the four sums.
std::vector<float> receiverState(TracedRoom& room) {
  std::vector<float> out;
  for (const Tracer::Receiver& r : room.tracer->receivers()) {
    const Microphone& m = *static_cast<Microphone*>(r.sink);
    for (const Spectrum& c : m.histogram.classes())
      out.insert(out.end(), c.bands, c.bands + BandCount);
    for (const Spectrum* s : {&m.earlySum, &m.lfcSum, &m.leSum, &m.lfSum})
      out.insert(out.end(), s->bands, s->bands + BandCount);
  }
  return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Sequence {
  std::vector<float> state;
  std::int64_t taken = 0;
  std::uint64_t steps = 0;
};

// Fresh receivers for the source: a direct sound seen sets a receiver's
// direct time, which a reset keeps.
SoundSource startSource(TracedRoom& room) {
  room.microphones().resetAll();
  const SoundSource source(*room.model.source(0));
  room.speaker().ensure(source);
  for (const Tracer::Receiver& r : room.tracer->receivers())
    static_cast<Microphone*>(r.sink)->histogram.setDirect(distance(r.position, source.position()) /
                                                          room.settings().SoundSpeed);
  return source;
}

Sequence traceAlone(TracedRoom& room, std::int32_t level = Level) {
  const SoundSource source = startSource(room);
  PyramidGenerator generator(source.position(), level, false, boxDiagnostics());
  Sequence out;
  while (const PyramidCell* cell = generator.next()) {
    room.tracer->seedRandom(pyramidSeed(out.taken + 1));
    out.steps +=
        tracePyramid(*room.tracer, *cell, room.speaker().emission(source, cell->shape.axis),
                     pyramidLimitsOf(room.settings()))
            .steps;
    ++out.taken;
  }
  out.state = receiverState(room);
  return out;
}

// Takes pyramids first.. in order until `stopAfter` of them (or all) and
// settles. `failAt` makes the supply throw for that pyramid. This thread
// starts taking `late` after the pool has started.
Sequence traceInPool(TracedRoom& room, PyramidPool& pool, bool lanes, std::int64_t first,
                     std::int64_t stopAfter = -1, std::int64_t failAt = -1,
                     std::int64_t supplyEnd = -1, std::int32_t level = Level,
                     std::chrono::milliseconds late = {}) {
  const SoundSource source = startSource(room);
  PyramidGenerator generator(source.position(), level, false, boxDiagnostics());
  std::vector<HitSink*> microphones;
  for (const Tracer::Receiver& r : room.tracer->receivers()) microphones.push_back(r.sink);
  const std::int64_t count = PyramidGenerator::pyramidCount(level);
  pool.begin(
      first, first + count - 1,
      [&](std::int64_t index, PyramidStart& start) {
        if (index == failAt) throw std::runtime_error("no cell");
        const PyramidCell* cell = index == supplyEnd ? nullptr : generator.next();
        if (!cell) return false;
        start.cell = *cell;
        start.emission = room.speaker().emission(source, cell->shape.axis);
        start.seed = pyramidSeed(index - first + 1);
        return true;
      },
      lanes ? microphones.data() : nullptr);
  EXPECT_EQ(pool.inLanes(), lanes);
  // No worker draws from the generator once it is gone, also on a failure.
  struct Settler {
    PyramidPool& pool;
    ~Settler() { pool.settle(); }
  } settler{pool};
  std::this_thread::sleep_for(late);
  Sequence out;
  for (std::int64_t i = first; i < first + count && out.taken != stopAfter; ++i) {
    const PyramidRecord* record = pool.wait(i);
    if (!record) break;
    if (!lanes) record->apply(microphones.data(), nullptr, nullptr);
    out.steps += record->outcome.steps;
    ++out.taken;
    pool.release(i);
  }
  pool.settle();
  out.state = receiverState(room);
  return out;
}

TEST(PyramidPool, DeliversEveryReceiversSumsInPyramidOrderOverSequences) {
  TracedRoom room = hall();
  const Sequence alone = traceAlone(room);
  ASSERT_EQ(alone.taken, PyramidGenerator::pyramidCount(Level));
  for (const auto& [threads, lanes] : {std::pair{2u, 1u}, {5u, 2u}, {8u, 3u}}) {
    PyramidPool pool(room.context(), pyramidLimitsOf(room.settings()), threads);
    EXPECT_EQ(pool.threads(), threads);
    EXPECT_EQ(PyramidPool::laneCountFor(room.tracer->receivers().size(), threads - 1), lanes);
    // Lanes, this thread, lanes again: each sequence starts where the pool
    // left the last, numbered from 1 or on.
    int round = 0;
    for (const bool lanes : {true, false, true}) {
      const Sequence pooled = traceInPool(room, pool, lanes, round == 1 ? 1000 : 1);
      EXPECT_EQ(pooled.taken, alone.taken) << threads << " threads, round " << round;
      EXPECT_EQ(pooled.steps, alone.steps) << threads << " threads, round " << round;
      EXPECT_TRUE(sameBits(pooled.state, alone.state)) << threads << " threads, round " << round;
      ++round;
    }
  }
}

TEST(PyramidPool, TakesALaneForEveryEightReceiversAndAtMostHalfTheWorkers) {
  struct Case {
    std::size_t receivers;
    unsigned workers;
    unsigned lanes;
  };
  for (const Case& c : {Case{0, 8, 0}, Case{5, 0, 0}, Case{1, 1, 1}, Case{8, 14, 1}, Case{9, 14, 2},
                        Case{100, 14, 7}, Case{100, 3, 1}, Case{65535, 255, 127}})
    EXPECT_EQ(PyramidPool::laneCountFor(c.receivers, c.workers), c.lanes)
        << c.receivers << " " << c.workers;
}

TEST(PyramidPool, EndsWhereTheSupplyGivesOutFailsWhereItFailsAndRecoversFromALeftSequence) {
  TracedRoom room = hall();
  const Sequence alone = traceAlone(room);
  PyramidPool pool(room.context(), pyramidLimitsOf(room.settings()), 4);

  // The supply has nothing for pyramid 40: wait gives null there.
  EXPECT_EQ(traceInPool(room, pool, true, 1, -1, -1, 40).taken, 39);

  // Left after 10 pyramids, with others traced and being traced: settle
  // waits for them, and the next sequence is whole.
  EXPECT_EQ(traceInPool(room, pool, true, 1, 10).taken, 10);
  const Sequence whole = traceInPool(room, pool, true, 1);
  EXPECT_TRUE(sameBits(whole.state, alone.state));

  // A supply that throws fails its pyramid, in its turn.
  EXPECT_THROW(traceInPool(room, pool, true, 1, -1, 25), std::runtime_error);
  pool.settle();
  EXPECT_TRUE(sameBits(traceInPool(room, pool, false, 1).state, alone.state));
}

TEST(PyramidPool, ALateRunThreadHoldsUpTheLanesOnlyAsFarAsTheFiguresKeptForIt) {
  // Three threads keep the figures of 3 × 16 × 8 = 384 pyramids for this
  // thread; Level 6 has 512, so the workers stop and wait for it to take
  // some, and are woken when it does.
  constexpr std::int32_t Longer = 6;
  TracedRoom room = hall();
  const Sequence alone = traceAlone(room, Longer);
  PyramidPool pool(room.context(), pyramidLimitsOf(room.settings()), 3);
  const Sequence late =
      traceInPool(room, pool, true, 1, -1, -1, -1, Longer, std::chrono::milliseconds(30));
  EXPECT_EQ(late.taken, alone.taken);
  EXPECT_TRUE(sameBits(late.state, alone.state));
}

}  // namespace
}  // namespace veltrox
