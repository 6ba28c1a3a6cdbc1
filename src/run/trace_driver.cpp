#include "run/trace_driver.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acoustics/sound_source.h"
#include "acoustics/speaker_data.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "results/results_writer.h"
#include "run/library.h"
#include "run/messages.h"
#include "run/trace_run.h"
#include "run/trace_selection.h"
#include "run/trace_session.h"
#include "settings/trace_settings.h"
#include "tracer/late_decay_sample.h"
#include "tracer/level_advice.h"
#include "tracer/pyramid_generator.h"
#include "tracer/tracer.h"

namespace veltrox {

namespace {

// Under the physical rules, a Level whose pyramids grow too wide for the
// room within the early 80 ms (with late rain) or within the traced Time
// (without it) is named in a warning, with the Level that would do.
void warnOfLowLevel(const TraceSettings& settings, const TraceSurfaces& surfaces) {
  if (settings.EnergyRules != EnergyRule::Physical || settings.Level < 0) return;
  const double area = Tracer::lateRainAreaFor(surfaces);
  const LevelAdvice advice =
      settings.LateRain
          ? adviseLevel(settings.Level, area, settings.SoundSpeed, EarlyWindow)
          : adviseLevel(settings.Level, 2.0 * area, settings.SoundSpeed, settings.Time);
  if (!advice.tooLow) return;
  if (settings.LateRain)
    boxDiagnostics().warn(
        "Level %d: the pyramids rain diffusely after %.0f ms, within the early 80 ms; Level %d "
        "keeps the "
        "early reflections specular",
        static_cast<int>(settings.Level), advice.wideAfter * 1000.0,
        static_cast<int>(advice.level));
  else
    boxDiagnostics().warn(
        "Level %d: without late rain the pyramids miss reflections after %.2f s of the %g s "
        "traced; "
        "Level %d covers them",
        static_cast<int>(settings.Level), advice.wideAfter, settings.Time,
        static_cast<int>(advice.level));
}

// Under the physical rules, a source whose sound 35 dB down rests on few
// pyramids is named once per run, with the Level that gives four times as
// many.
void warnOfFewLatePyramids(const TraceSettings& settings, const LateDecaySample& sample,
                           std::uint32_t source, bool& warned) {
  if (warned || settings.EnergyRules != EnergyRule::Physical) return;
  const LateDecaySample::Result r = sample.result();
  if (!r.reached || r.pyramids >= LateDecaySample::Enough) return;
  warned = true;
  boxDiagnostics().warn(
      "Level %d: 35 dB down (at %.2f s) the sound of source %u rests on about %.0f pyramids at 1 "
      "kHz, "
      "so its T30 may change by some per cent with the draws; Level %d gives four times as many",
      static_cast<int>(settings.Level), r.time, static_cast<unsigned>(source + 1), r.pyramids,
      static_cast<int>(settings.Level + 2));
}

// The progress window as the session sees it.
class WindowProgress : public SourceProgress {
 public:
  explicit WindowProgress(ProgressWindow& window) : window_(window) {}
  void status(const std::string& text) override { window_.setStatus(text); }
  void startSource(const std::string& name, int number, int count, std::int32_t pyramids) override {
    window_.showSource(name, number, count);
    window_.setStatus("Tracing ...");
    window_.startSource(pyramids);
  }
  bool pyramidDone(std::int32_t i, std::int32_t escapes, std::int32_t edges) override {
    return window_.update(i, escapes, edges) != 0;
  }
  // Its quit is not consulted here: the quit flag ends the pyramid.
  void pump() override { pumpMessages(); }

 private:
  ProgressWindow& window_;
};

// What the results writer needs of the traced room: its counts, the source
// blocks (each source's speaker data made current first) and the status
// line.
ResultsRoom resultsRoom(TraceRun& run, const TraceSelection& selection,
                        std::uint32_t receiverCount) {
  ResultsRoom room;
  room.sourceCount = run.model.sourceCount();
  // "Walls" counts the room's entities, as the results file has always done.
  room.wallCount = run.model.count();
  room.obstructingCount = run.model.obstructingCount;
  SpeakerData& speaker = *run.lib.speaker;
  room.writeSourceBlock = [&run, &speaker](std::ostream& out, std::uint16_t index) {
    const Source* entity = run.model.source(index);
    if (!entity) return;
    const SoundSource source(*entity);
    speaker.ensure(source);
    speaker.writeBlock(source, out);
  };
  ProgressWindow& progress = run.progress;
  room.setStatus = [&progress](const std::string& text) { progress.setStatus(text); };
  if (selection.receivers) room.receiverPart = ReceiverPart{*selection.receivers, receiverCount};
  return room;
}

// The figures of the results file of a source: with one file for all
// sources, the reflections of all sources are shared among all their
// pyramids.
RunStatistics statisticsOf(const TraceRun& run, const SourceTraceStats& stats,
                           const PathSums& sums) {
  const FreePath path = freePath(sums);
  RunStatistics statistics;
  statistics.pyramidsTraced = PyramidGenerator::pyramidCount(run.settings.Level);
  statistics.processingTime = formatDuration(run.progress.elapsed);
  statistics.escaped = stats.escapes;
  statistics.edgesHit = stats.edges;
  statistics.meanFreePath = path.mean;
  statistics.standardDeviation = path.deviation;
  statistics.meanHistory = meanHistory(sums);
  return statistics;
}

// Every selected source in turn, each written when its file is complete.
// 1, or 0 when a results file could not be written (the other sources are
// still traced).
int traceSources(TraceRun& run, TraceSession& session, const TraceSelection& selection,
                 const ResultsRoom& room) {
  const TraceSettings& settings = run.settings;
  const ResultsContext results{settings, *run.lib.microphones, boxDiagnostics(),
                               [] { pumpMessages(); }};
  WindowProgress progress(run.progress);
  int written = 1;
  bool warnedOfFewPyramids = false;
  for (std::uint32_t s = 0; s < room.sourceCount; ++s) {
    if (!selection.tracesSource(s)) continue;
    const SourceTraceStats stats = session.traceOneSource(s, progress);
    // With a negative Level only the first source is traced and nothing is
    // written; a cancelled source writes nothing either.
    if (stats.missing || stats.cancelled || settings.Level < 0) break;
    warnOfFewLatePyramids(settings, stats.late, s, warnedOfFewPyramids);
    if (!settings.SaveAll && s + 1 != room.sourceCount) continue;
    // A file that cannot be written has been reported; the call then does
    // not report success.
    if (!writeResults(results, static_cast<std::uint16_t>(s),
                      statisticsOf(run, stats, session.pathSums()), room))
      written = 0;
  }
  return written;
}

}  // namespace

FreePath freePath(const PathSums& sums) {
  if (sums.reflections == 0) return {NotFound, 0.0};
  const double mean = sums.length / sums.reflections;
  // Rounding can leave the variance a hair below zero.
  const double variance = sums.squares / sums.reflections - mean * mean;
  return {mean, variance > 0 ? std::sqrt(variance) : 0.0};
}

double meanHistory(const PathSums& sums) {
  return sums.pyramids > 0 ? sums.reflections / sums.pyramids : 0.0;
}

unsigned traceThreadCount(const TraceSettings& settings) {
  std::int64_t wanted = settings.Threads;
  // The command's --threads option arrives through the environment, ahead of
  // the key.
  if (const char* text = std::getenv(ThreadsVariable); text && *text) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end && *end == '\0' && value >= 0) wanted = value;
  }
  if (wanted <= 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
  }
  return static_cast<unsigned>(wanted > MaxTraceThreads ? MaxTraceThreads : wanted);
}

int runTrace(TraceRun& run) {
  const TraceSettings& settings = run.settings;
  MicrophoneTable& receivers = *run.lib.microphones;
  // A part of the run (sources or receivers named by the command) traces
  // only them, into the very files the whole run writes for them.
  const std::uint32_t receiverCount = receivers.count();
  const CheckedSelection part = selectionForRun(settings, run.model.sourceCount(), receiverCount);
  if (!part.refusal.empty()) {
    boxDiagnostics().fail("%s", part.refusal.c_str());
    run.runEnabled = 0;
    return 0;
  }
  const TraceSelection& selection = part.selection;
  if (selection.receivers) keepReceivers(receivers, *selection.receivers);

  TraceSession session(
      {settings, run.model, *run.lib.materials, *run.lib.speaker, receivers, boxDiagnostics()},
      traceThreadCount(settings), &quitSignalled());
  warnOfLowLevel(settings, session.surfaces());
  const int written =
      traceSources(run, session, selection, resultsRoom(run, selection, receiverCount));
  session.finish();
  windowSystem().beep(BoxIcon::Information);
  run.runEnabled = 0;
  return written;
}

}  // namespace veltrox
