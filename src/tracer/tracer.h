// Follows one pyramid at a time through the room. `propagate` traces the
// current segment: it finds the face(s) the central ray meets first,
// delivers energy to every receiver the segment reaches (directly, through
// obstructing faces and around their edges), writes hit records, and
// reflects the pyramid. The per-pyramid state (the pyramid, its hit path, the
// plane it last reflected from) lives here rather than in globals.
//
// A run builds the surfaces and the tracer once, after the model is read,
// and follows each pyramid:
//   TraceSurfaces surfaces(model, materials);
//   Tracer tracer(TraceContext{settings, surfaces, receivers, &hitOutput});
//   tracer.start(*cell, emission(source, cell->shape.axis));
//   for (k = 0; ...; ++k) r = tracer.propagate(k & 0xffff);  // tracer.pyramid()
// or lets tracePyramid (source_trace.h) run that loop with the stopping rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "acoustics/air_absorption.h"
#include "acoustics/air_steps.h"
#include "acoustics/band_spectrum.h"
#include "acoustics/kept_shares.h"
#include "tracer/classic_random.h"
#include "tracer/hit_list.h"
#include "tracer/hit_path.h"
#include "tracer/pyramid.h"
#include "tracer/pyramid_generator.h"
#include "tracer/receiver_rows.h"
#include "tracer/surface_bvh.h"
#include "tracer/trace_context.h"
#include "tracer/trace_surfaces.h"

namespace veltrox {

class PyramidRecord;
class TraceSettings;

class Tracer {
 public:
  // Copies the context's receivers and the settings that do not change
  // during a run; the hit file is looked up in the context's hit output per
  // record. With the context's shared hierarchy the tracer builds none of
  // its own.
  explicit Tracer(const TraceContext& context);
  // It may point into itself (its own hierarchy).
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Makes the pyramid from a generated cell and the source's emission along
  // its axis; empties the hit path.
  void start(const PyramidCell& cell, const Spectrum& emission);
  // The solid angle of the pyramid with unit edges a, b, c.
  static double solidAngle(const Vector3& a, const Vector3& b, const Vector3& c);
  // Under the physical rules a receiver is inside a pyramid when the areas
  // from its tip point add up to the tip area within this part of it.
  static constexpr double RelativeTipAllowance = 1e-9;

  // A pyramid that keeps to faces which absorb little (a flutter between
  // hard parallel walls above absorbing seats) carries far more of the late
  // sound than its share, and the late decay then rests on a few pyramids:
  // its T30 moves with the draws and grows with the Level. Such a pyramid is
  // halved, as the generator halves the cells of a Level, and both halves
  // go on from its reflection point, each with its part of the power, the
  // finer beams resolving the paths that keep the sound longest.
  struct Carrier {
    Pyramid pyramid;
    Plane lastReflectionPlane;
    HitPath hitPath;
    Spectrum expected;
  };
  // True when the pyramid carries more than SplitFactor times what a pyramid
  // of the root's share would carry after as many reflections on faces of
  // the room's mean absorption.
  bool splitDue(double rootShare) const;
  // The current pyramid becomes its first half; the second half goes to
  // `second`, to be resumed when the first has ended.
  void halve(Carrier& second);
  void resume(const Carrier& carrier);
  // Measured in a furnished hall whose side walls scatter little: with a
  // factor of 8 and four halvings, T30 at Levels 10, 12 and 14 lay within
  // 1.5 % of each other (from 4 % without halving) at twice the time; six
  // halvings cost 3.5 times the time, a factor of 4 halved pyramids whose
  // late sound was not yet singular and made T30 noisier.
  static constexpr double SplitFactor = 8.0;
  static constexpr int MaxSplits = 4;

  // Traces the segment of reflection order `order`. 0: the central ray met
  // nothing and the pyramid escapes (only the receivers changed); 1: an
  // ordinary reflection; n ≥ 2: n faces met at once (an edge or corner) and
  // the pyramid was sent back.
  int propagate(std::uint16_t order);

  struct Hit {
    std::int32_t polygon = -1;
    double distance = NotFound;
  };
  // The surface of one slot the ray meets within (1e-6, limit]; for a wall
  // the opening or member face at the point, none for a hole.
  Hit faceHit(const Ray& ray, std::uint32_t slot, double limit, bool skipPassOnce) const;
  // The rest of faceHit for a plane met at distance t.
  Hit faceHitAt(const Ray& ray, std::uint32_t slot, double t, bool skipPassOnce) const;
  // A face or a door on its own; a hole is never hit.
  Hit polygonHit(const Ray& ray, std::int32_t polygon, double limit) const;
  // Faces crossed between a and b, nearest to b first in `list`. Without
  // `all` only the obstructing slots count; with it the test stops with -1 at
  // the first ordinary face and with 2 at the second obstructing one.
  int countBlockers(const Vector3& a, const Vector3& b, bool all, HitList& list,
                    std::int32_t exclude) const;

  void writeHitRecord(std::uint16_t receiverIndex, double time, const Spectrum& spectrum);
  // The text of a hit record with the current hit path, its line end
  // included; returns its length (at most HitRecordSize - 1).
  static constexpr std::size_t HitRecordSize = 8192;
  std::size_t formatHitRecord(char* out, std::uint16_t receiverIndex, double time,
                              const Spectrum& spectrum) const;

  // With a record set, the pyramid's hits and hit records go there instead of
  // to the receivers and the hit file (null: straight to them).
  void recordInto(PyramidRecord* record) { record_ = record; }
  // While collecting, the hits that need no hit record wait in a buffer and
  // reach the receivers when it fills or is flushed, one receiver after the
  // other and each receiver's in the order they were made: every sum of a
  // receiver is formed in the same order as when each hit is delivered at
  // once, while its histogram lines stay in cache. tracePyramid collects a
  // pyramid's hits and flushes them when the pyramid ends.
  void collectHits(bool on);
  // Fewer receivers keep their histograms in cache anyway: measured on the
  // 1000-face hall, collecting cost 5 receivers some per cent and saved 100
  // receivers a third.
  static constexpr std::size_t CollectFrom = 16;
  void flushHits();
  // Randomised reflections of the following pyramids draw from a generator
  // of their own, starting at `state`, instead of the thread's.
  void seedRandom(std::uint32_t state) {
    random_ = ClassicRandom(state);
    ownRandom_ = true;
  }

  // Diffraction and diffusion.
  void diffract(std::uint16_t order, std::uint32_t receiver, const Spectrum& e, int screens,
                std::int32_t firstBlocker, const Vector3* hitPoint);
  int findParallelEdge(std::int32_t polygon, std::uint16_t order, const Vector3& from,
                       const Ray& reference) const;
  void diffuseUpdate(const Spectrum& scattering, double edgeDistance);
  void randomizedReflection(const Vector3& hitPoint, const Plane& plane);
  // Under the physical rules, the reflection that scatters the whole
  // pyramid, with its face's mean scattering as the chance (true when it
  // did).
  bool scatterReflection(const Vector3& hitPoint, const Spectrum& scattering, std::uint16_t order);
  // The specular share (in every band) at or below which, or the reflection
  // order from which, a pyramid may scatter.
  static constexpr double MixingShare = 0.5;
  static constexpr std::uint16_t MixingOrder = 4;
  // A fraction in (0, 1) from two draws; a direction about the unit normal n
  // drawn from Lambert's law with two such fractions.
  static double unitDraw(ClassicRandom& random);
  static Vector3 lambertDirection(const Vector3& n, double u, double v);

  // The nearest-face and blocker queries go through a hierarchy over the
  // surfaces, with the very results of the scans over the list; those scans
  // alone are used with VELTROX_SCAN=literal in the environment when the
  // tracer is made, or after setLiteralScan(true).
  void setLiteralScan(bool literal);
  bool literalScan() const { return literalScan_; }
  // The hierarchy the queries go through (null before one is needed).
  const SurfaceBvh* hierarchy() const { return bvh_; }
  static bool literalScanFromEnvironment();
  // The nearest-face query of a step alone, along `ray` from the current
  // pyramid's state: the number of co-hits found (for benchmarks).
  int nearestFaces(const Ray& ray, bool skipPassOnce);

  const Pyramid& pyramid() const { return pyramid_; }
  Pyramid& pyramid() { return pyramid_; }
  const HitPath& hitPath() const { return hitPath_; }
  HitPath& hitPath() { return hitPath_; }
  const Plane& lastReflectionPlane() const { return lastReflectionPlane_; }
  const TraceSurfaces& surfaces() const { return surfaces_; }
  double soundSpeed() const { return soundSpeed_; }
  // The pyramid's cross-section Ω r² beyond which the physical rules rain
  // its whole energy (infinite when they never do).
  double lateRainArea() const { return lateRainArea_; }
  // The cross-section beyond which a pyramid rains: a tenth of the room's
  // mean projected area S/4, or of four times its median face, whichever is
  // smaller. Wider pyramids would straddle faces that their central ray does
  // not see (walls in an empty room, the faces of furniture in a furnished
  // one) and miss image sources; measured in a furnished hall traced without
  // scattering, the median face's limit keeps EDT within 0.2 % from Level 10
  // to 12, where S/4 alone let it move by 9 %.
  static double lateRainAreaFor(const TraceSurfaces& s) {
    // Faces of no area (degenerate ones) say nothing of the room's features.
    const double features =
        s.medianFaceArea > 0.0 ? FeatureFactor * s.medianFaceArea : s.surfaceArea / 4.0;
    return LateRainFraction * std::min(s.surfaceArea / 4.0, features);
  }
  static constexpr double FeatureFactor = 4.0;
  static constexpr double LateRainFraction = 0.1;

  using Receiver = TraceReceiver;
  const std::vector<Receiver>& receivers() const { return receivers_; }

 private:
  void scanFaces(bool skipPassOnce);
  // The same through the hierarchy; false when the query is left to the
  // scan over the list.
  bool scanNearest(bool skipPassOnce);
  static constexpr int BlockersUnanswered = -1000;
  int countBlockersThroughHierarchy(const Vector3& a, const Vector3& b, bool all, HitList& list,
                                    std::int32_t exclude) const;
  // False when the segment can change no receiver and no file: a pyramid
  // whose energy is 0 in every band adds only zeros. Its path is still
  // followed, for the statistics.
  bool delivers(std::uint16_t order) const;
  void deliver(std::uint16_t order, std::uint32_t receiver);
  // Under the physical rules all receivers of a segment at once: their
  // geometry in rows_, then the receivers the segment reaches (in the order
  // of deliver, the last receiver first) with their rained shares' factors,
  // then the rained energies side by side, then each receiver served.
  void deliverPhysical(std::uint16_t order);
  std::size_t selectServed(const Plane* ahead);
  void serve(std::uint16_t order, std::size_t k);
  // Served receiver k's rained share alone, when nothing else comes of it.
  void rainOn(std::uint16_t order, std::size_t k);
  void prefetchRain(std::size_t k) const;
  // Whether receiver r, d from the segment's start, lies beyond the face the
  // pyramid is about to meet.
  bool beyondAhead(std::uint32_t r, double d) const;
  // Without rain: the receivers inside the pyramid, each formed alone.
  std::size_t selectInside(int sourceSide, const Plane* ahead);
  // The specular and the rained shares of the segment about to be traced.
  void splitEnergy(std::uint16_t order);
  // Energy e reaching receiver r at `time`, travelling along `travel`; with
  // `withRecord` its hit record (the hit path plus up to two diffraction
  // points) is written if the receiver accepts it.
  void arrive(std::uint32_t r, const Spectrum& e, double time, std::uint16_t order, bool withRecord,
              const Vector3& travel, const HitPath::Entry* extra = nullptr, int extraCount = 0);
  // arrive into the pyramid's record, with the text of its hit record: apart,
  // so that the record's buffer is no part of every other arrival's frame.
  [[gnu::noinline]] void keep(std::uint32_t r, const Spectrum& e, double time, std::uint16_t order,
                              bool withRecord, const Vector3& travel, const HitPath::Entry* extra,
                              int extraCount);
  // What of e passes the screens of blockers_; false when nothing does.
  bool transmit(Spectrum& e) const;

  std::FILE* hitFile() const { return hits_ ? hits_->file : nullptr; }

  const TraceSurfaces& surfaces_;
  const HitOutput* hits_;
  std::vector<Receiver> receivers_;
  bool literalScan_ = true;
  // The hierarchy in use: the run's shared one, or ownBvh_ built on demand.
  const SurfaceBvh* bvh_ = nullptr;
  SurfaceBvh ownBvh_;

  double soundSpeed_;
  double humidity_;
  bool diffusion_;
  std::uint16_t diffraction_;
  std::int32_t hitLevel_;
  bool saveDiffuseHits_;
  std::int32_t randomizeAfter_;
  bool physical_;
  AirAttenuation air_;
  // Ω × pathLength² beyond which a pyramid rains all its energy.
  double lateRainArea_;
  // Per band, the share of the energy that the current segment carries as a
  // specular pyramid and the share that rains from its start.
  Spectrum specular_;
  Spectrum rain_;
  bool raining_ = false;
  bool specularLeft_ = true;

  PyramidRecord* record_ = nullptr;

  // Under the physical rules: the receivers by component, and the receivers
  // a segment reaches with whether its pyramid contains them, the factor and
  // path of their rained shares and the rained energies.
  ReceiverRows rows_;
  std::vector<std::uint32_t> served_;
  // Not a character type: a store of one may change nothing else, so the
  // selection keeps its arrays' places in registers.
  enum class Inside : std::uint8_t { No, Yes };
  std::vector<Inside> servedInside_;
  std::vector<double> rainFactor_;
  std::vector<double> rainPath_;
  std::vector<Spectrum> rainEnergy_;
  std::vector<double> rainDistance_;
  // The air's factors by whole steps over the longest way rain may go.
  AirSteps airSteps_;
  static double longestRain(const TraceSurfaces& surfaces, const std::vector<Receiver>& receivers);

  struct PendingHit {
    Spectrum energy;
    double time;
    Vector3 travel;
    std::uint32_t receiver;
    std::uint16_t order;
  };
  static constexpr std::size_t PendingCapacity = 2048;
  bool collecting_ = false;
  std::vector<PendingHit> pending_;
  std::size_t pendingCount_ = 0;
  // The counting sort of a flush: per receiver where its hits start, then
  // the pending hits' indices receiver by receiver.
  std::vector<std::uint32_t> receiverStart_;
  std::vector<std::uint32_t> byReceiver_;
  ClassicRandom random_;
  bool ownRandom_ = false;

  Pyramid pyramid_;
  // The pyramid's emission reduced by the room's mean absorption at every
  // reflection so far.
  Spectrum expected_;
  HitPath hitPath_;
  Plane lastReflectionPlane_;

  // The nearest faces of the current step.
  static constexpr int MaxCoHits = 4;
  std::int32_t coHits_[MaxCoHits];
  int coHitCount_ = 0;
  double best_ = NotFound;
  Vector3 hitPoint_;
  HitList blockers_;
  // Per slot, the distance along the central ray to its plane (-1: parallel).
  std::vector<double> distances_;
  // Per polygon, unit(plane.normal).
  std::vector<Vector3> faceDrops_;
  // Per polygon and for the room's mean absorption, 1 - alpha per band.
  std::vector<KeptShares> faceShares_;
  KeptShares meanShares_;
};

}  // namespace veltrox
