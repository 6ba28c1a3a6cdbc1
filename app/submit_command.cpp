#include "submit_command.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/number_range.h"
#include "foundation/parameter_file.h"
#include "model/entity_list.h"
#include "model/model_reader.h"
#include "results/receiver_part.h"
#include "results/results_file_name.h"
#include "run/messages.h"
#include "run/trace_selection.h"
#include "settings/trace_settings.h"
#include "slurm_jobs.h"
#include "tracer/pyramid_generator.h"

namespace veltrox {

namespace {

namespace fs = std::filesystem;

// A task of fewer pyramids than this is joined by the next sources: the
// scheduler starts waiting tasks on passes about a second apart, and the
// command's start and the model's reading come with every task, so a task
// should trace for a second at least, as 8192 pyramids do on one core in a
// hall of 1000 faces.
constexpr std::int64_t MinPyramidsPerTask = std::int64_t{1} << 13;
// The largest job array a default Slurm accepts (MaxArraySize 1001).
constexpr std::uint32_t MaxArrayTasks = 1000;

struct Options {
  std::vector<std::string> traceWords;
  bool perSource = true;
  std::uint32_t groups = 0;
  std::uint32_t batch = 0;  // 0: from the pyramid count
  std::string sumList;
  bool resume = false;
  bool dryRun = false;
  bool wait = false;
  std::vector<std::string> sbatchOptions;
};

struct Task {
  std::uint32_t index = 0;  // the array task's index
  NumberRange range;        // its sources, or its receivers
  std::vector<std::string> outputs;
};

// What the run is: its settings, its counts and its files' names.
struct Run {
  std::string model;  // as the library names it (MODEL.ray, relative to here)
  fs::path folder;    // absolute
  std::string stem;
  std::uint32_t sources = 0;
  std::uint32_t receivers = 0;
  std::vector<std::string> wholeFiles;  // the results files of the whole run
};

int usage(const std::string& what) {
  std::fprintf(stderr,
               "veltrox submit: %s\n"
               "usage: veltrox submit MODEL [SWITCHES...] [--per-source | --receiver-groups K]\n"
               "         [--batch N] [--sum LISTFILE] [--resume] [--engine slurm] [--dry-run]\n"
               "         [--wait] [-- SBATCH OPTIONS...]\n",
               what.c_str());
  return 2;
}

std::optional<std::uint32_t> positive(const std::string& text) {
  const auto range = parseNumberRange(text);
  if (!range || range->first != range->last) return std::nullopt;
  return range->first;
}

// The word after word i, taken as its value: false when there is none.
bool nextValue(const std::vector<std::string>& arguments, std::size_t& i, std::string& into) {
  if (i + 1 >= arguments.size()) return false;
  into = arguments[++i];
  return true;
}

// --per-source, or --receiver-groups and its number; the usage error, or the
// empty text.
std::string takeSplit(const std::vector<std::string>& arguments, std::size_t& i, Options& o,
                      bool& splitGiven) {
  if (splitGiven) return "--per-source and --receiver-groups exclude each other";
  splitGiven = true;
  o.perSource = arguments[i] == "--per-source";
  if (o.perSource) return {};
  std::string text;
  if (!nextValue(arguments, i, text) || !positive(text))
    return "--receiver-groups needs a number of groups";
  o.groups = *positive(text);
  return {};
}

// The switches of the traces that select sources, receivers or threads:
// submit gives each task its own.
bool chosenForEachTask(const std::string& a) {
  return a == "--threads" || a == "--source" || a == "--sources" || a == "--receivers" ||
         a.rfind("--threads=", 0) == 0 || a.rfind("--source", 0) == 0 ||
         a.rfind("--receivers=", 0) == 0;
}

// The options of submit; every other word goes to the traces. Returns the
// usage error, or the empty text.
std::string parseOptions(const std::vector<std::string>& arguments, Options& o) {
  bool splitGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    std::string text;
    if (a == "--") {
      o.sbatchOptions.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             arguments.end());
      break;
    } else if (a == "--per-source" || a == "--receiver-groups") {
      if (std::string error = takeSplit(arguments, i, o, splitGiven); !error.empty()) return error;
    } else if (a == "--batch") {
      if (!nextValue(arguments, i, text) || !positive(text))
        return "--batch needs a number of sources per task";
      o.batch = *positive(text);
    } else if (a == "--sum") {
      if (!nextValue(arguments, i, o.sumList) || o.sumList.empty())
        return "--sum needs a list file";
    } else if (a == "--engine") {
      if (!nextValue(arguments, i, text)) return "--engine needs a name";
      if (text != "slurm") return "no engine '" + text + "' (slurm is the one there is)";
    } else if (a == "--resume") {
      o.resume = true;
    } else if (a == "--dry-run") {
      o.dryRun = true;
    } else if (a == "--wait") {
      o.wait = true;
    } else if (chosenForEachTask(a)) {
      return a + " is chosen by submit for each task";
    } else if (a.rfind("--", 0) == 0) {
      return "unknown option " + a;
    } else {
      o.traceWords.push_back(a);
    }
  }
  if (o.traceWords.empty()) return "no model given";
  if (o.batch && !o.perSource) return "--batch goes with --per-source";
  return {};
}

// A list that keeps no member, counting what the run would make of them.
class CountingList : public EntityList {
 public:
  void add(std::unique_ptr<Entity> entity) override { count(*entity); }
  void addFirst(std::unique_ptr<Entity> entity) override { count(*entity); }
  std::uint32_t sources = 0;
  std::uint32_t receivers = 0;

 private:
  void count(const Entity& entity) {
    if (entity.kind() == KindSource) ++sources;
    if (entity.kind() == KindReceiver && receivers < 65535) ++receivers;
  }
};

// The settings the traces will run with: VELTROX.INI here, then the words,
// read as the library reads them.
bool loadSettings(const Options& o, TraceSettings& settings) {
  {
    ParameterFile ini("VELTROX.INI", boxDiagnostics());
    settings.readParameters(ini);
  }
  for (const std::string& word : o.traceWords) {
    const bool spaced = word.find_first_of(" \t\n\v\f\r") != std::string::npos;
    const std::string one = spaced ? "\"" + word + "\"" : word;
    if (!settings.parseCommandLine(one.c_str(), boxDiagnostics())) return false;
  }
  return true;
}

std::string shellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string selfPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "veltrox";
  self[n] = '\0';
  return self;
}

// A results file that ends with its [End] line: a task that was stopped
// while writing leaves none, so its task is traced again on --resume.
bool present(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::error_code error;
  if (!in || fs::is_directory(name, error)) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::string end = "\n[End]\n";
  if (size < static_cast<std::streamoff>(end.size())) return false;
  in.seekg(size - static_cast<std::streamoff>(end.size()));
  std::string tail(end.size(), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  return in && tail == end;
}

// The files of receiver group `range` for every results file of the run.
std::vector<std::string> groupFiles(const Run& run, const NumberRange& range) {
  std::vector<std::string> files;
  for (const std::string& whole : run.wholeFiles)
    files.push_back(receiverPartFileName(whole, range));
  return files;
}

std::vector<Task> makeTasks(const Options& o, const Run& run, const TraceSettings& settings,
                            std::uint32_t& batch) {
  std::vector<Task> tasks;
  if (o.perSource) {
    batch = o.batch;
    if (!batch) {
      const std::int64_t pyramids =
          std::max<std::int64_t>(1, PyramidGenerator::pyramidCount(settings.Level));
      batch = static_cast<std::uint32_t>(
          std::max<std::int64_t>(1, (MinPyramidsPerTask + pyramids - 1) / pyramids));
      batch = std::max(batch, (run.sources + MaxArrayTasks - 1) / MaxArrayTasks);
    }
    batch = std::min(batch, run.sources);
    for (std::uint32_t first = 1, i = 0; first <= run.sources; first += batch, ++i) {
      Task t{i, {first, std::min(run.sources, first + batch - 1)}, {}};
      for (std::uint32_t s = t.range.first; s <= t.range.last; ++s)
        t.outputs.push_back(run.wholeFiles[s - 1]);
      tasks.push_back(t);
    }
  } else {
    for (std::uint32_t g = 0; g < o.groups; ++g) {
      // The shell's arithmetic in the script gives the same groups.
      const NumberRange range{
          static_cast<std::uint32_t>(std::uint64_t{g} * run.receivers / o.groups + 1),
          static_cast<std::uint32_t>(std::uint64_t{g + 1} * run.receivers / o.groups)};
      tasks.push_back({g, range, groupFiles(run, range)});
    }
  }
  return tasks;
}

std::string arraySpec(const std::vector<Task>& tasks) {
  std::string spec;
  for (std::size_t i = 0; i < tasks.size();) {
    std::size_t j = i;
    while (j + 1 < tasks.size() && tasks[j + 1].index == tasks[j].index + 1) ++j;
    if (!spec.empty()) spec += ',';
    spec += std::to_string(tasks[i].index);
    if (j > i) {
      spec += '-';
      spec += std::to_string(tasks[j].index);
    }
    i = j + 1;
  }
  return spec;
}

std::string sbatchHeader(const std::string& name, const std::string& log, const fs::path& here) {
  return "#SBATCH --job-name=" + name + "\n#SBATCH --output=" + log +
         "\n#SBATCH --chdir=" + here.string() + "\n";
}

std::string traceScript(const Options& o, const Run& run, const std::vector<Task>& tasks,
                        std::uint32_t batch, const std::string& self, const fs::path& here) {
  std::ostringstream s;
  s << "#!/bin/sh\n";
  if (o.perSource && batch == 1)
    s << "# The tasks of a run of " << run.model << " split by source, written by veltrox submit:\n"
      << "# task i traces the source i + 1 (of " << run.sources << ").\n";
  else if (o.perSource)
    s << "# The tasks of a run of " << run.model << " split by source, written by veltrox submit:\n"
      << "# task i traces the sources " << batch << " i + 1 to " << batch << " i + " << batch
      << " (of " << run.sources << ").\n";
  else
    s << "# The tasks of a run of " << run.model << " split into " << o.groups
      << " receiver groups, written\n# by veltrox submit: task i traces every source for the "
         "receivers i R / K + 1 to\n# (i + 1) R / K (R = "
      << run.receivers << " receivers, K = " << o.groups << " groups).\n";
  s << sbatchHeader("veltrox-" + run.stem, (run.folder / (run.stem + ".slurm-%A_%a.out")).string(),
                    here);
  s << "#SBATCH --array=" << arraySpec(tasks) << "\nset -eu\ni=$SLURM_ARRAY_TASK_ID\n";
  std::string part;
  if (o.perSource && batch == 1) {
    s << "first=$((i + 1))\nlast=$first\n";
    part = "--sources";
  } else if (o.perSource) {
    s << "first=$((i * " << batch << " + 1))\nlast=$((first + " << batch - 1 << "))\n"
      << "if [ \"$last\" -gt " << run.sources << " ]; then last=" << run.sources << "; fi\n";
    part = "--sources";
  } else {
    s << "first=$((i * " << run.receivers << " / " << o.groups << " + 1))\n"
      << "last=$(((i + 1) * " << run.receivers << " / " << o.groups << "))\n";
    part = "--receivers";
  }
  s << "exec " << shellWord(self) << " trace";
  for (const std::string& w : o.traceWords) s << ' ' << shellWord(w);
  s << ' ' << part << " \"$first-$last\" --threads \"${SLURM_CPUS_PER_TASK:-1}\"\n";
  return s.str();
}

std::string finishScript(const Options& o, const Run& run, const std::vector<Task>& allTasks,
                         const std::string& self, const fs::path& here) {
  std::ostringstream s;
  s << "#!/bin/sh\n# The last step of a run of " << run.model
    << " on the scheduler, written by veltrox submit:\n"
    << "# it runs once every task has succeeded.\n";
  s << sbatchHeader("veltrox-" + run.stem + "-finish",
                    (run.folder / (run.stem + ".slurm-%j.out")).string(), here);
  s << "set -eu\nveltrox=" << shellWord(self) << "\n";
  if (o.perSource) {
    s << "for f in";
    for (const std::string& f : run.wholeFiles) s << ' ' << shellWord(f);
    s << "; do\n  [ \"$(tail -n 1 \"$f\" 2>/dev/null)\" = '[End]' ] ||\n"
         "    { echo \"veltrox: $f was not written to its end\" >&2; exit 1; }\ndone\n";
  } else {
    for (std::size_t w = 0; w < run.wholeFiles.size(); ++w) {
      s << "\"$veltrox\" merge " << shellWord(run.wholeFiles[w]);
      for (const Task& t : allTasks) s << ' ' << shellWord(t.outputs[w]);
      s << '\n';
    }
  }
  if (!o.sumList.empty()) s << "\"$veltrox\" sum " << shellWord(o.sumList) << '\n';
  return s.str();
}

std::string describe(const Options& o, const Task& t) {
  return std::string(o.perSource ? (t.range.size() == 1 ? "source " : "sources ") : "receivers ") +
         t.range.text();
}

// What the dependent job does.
const char* finishWork(const Options& o) {
  if (o.perSource) return o.sumList.empty() ? "checks the results" : "sums the results";
  return o.sumList.empty() ? "merges the groups" : "merges the groups and sums";
}

// "1" for an exit status, "signal 9" for a task that was killed.
std::string exitText(const std::string& exitCode) {
  const std::size_t colon = exitCode.find(':');
  if (colon == std::string::npos) return exitCode;
  const std::string signal = exitCode.substr(colon + 1);
  return signal == "0" ? "exit status " + exitCode.substr(0, colon) : "signal " + signal;
}

std::string logOf(const Run& run, const std::string& arrayId, const std::string& task) {
  return (run.folder / (run.stem + ".slurm-" + arrayId + "_" + task + ".out")).string();
}

// The records of the jobs as last seen, and whether the controller has let
// go of them (a job that ended a while ago has none).
struct FollowedJobs {
  std::vector<JobRecord> array;
  std::vector<JobRecord> finish;
  bool arrayGone = false;
  bool finishGone = false;
};

// Asks for job id's records into `records`, or marks it gone when it has
// none; false when the controller does not answer.
bool pollJob(const std::string& id, std::vector<JobRecord>& records, bool& gone) {
  const auto r = jobRecords(id);
  if (!r) return false;
  if (r->empty())
    gone = true;
  else
    records = *r;
  return true;
}

bool allFinished(const std::vector<JobRecord>& records) {
  for (const JobRecord& r : records)
    if (!finished(r)) return false;
  return true;
}

// Asks twice a second until both jobs have ended; none when the controller
// has stopped answering.
std::optional<FollowedJobs> followJobs(const std::string& arrayId, const std::string& finishId) {
  FollowedJobs jobs;
  jobs.arrayGone = arrayId.empty();
  // A controller that does not answer for a minute is given up on; the jobs
  // go on without the command.
  constexpr int Unanswered = 120;
  int unanswered = 0;
  for (;;) {
    bool answered = true;
    if (!jobs.arrayGone) answered = pollJob(arrayId, jobs.array, jobs.arrayGone);
    answered = pollJob(finishId, jobs.finish, jobs.finishGone) && answered;
    unanswered = answered ? 0 : unanswered + 1;
    if (unanswered >= Unanswered) {
      std::fprintf(stderr,
                   "veltrox submit: the controller has not answered for a minute; the jobs may "
                   "still run (squeue shows them)\n");
      return std::nullopt;
    }
    const bool arrayDone = jobs.arrayGone || (!jobs.array.empty() && allFinished(jobs.array));
    const bool finishDone = jobs.finishGone || (!jobs.finish.empty() && allFinished(jobs.finish));
    if (arrayDone && finishDone) return jobs;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// Says which tasks of the array failed and where their logs are; false when
// one did.
bool reportTasks(const Options& o, const Run& run, const std::vector<Task>& tasks,
                 const std::string& arrayId, const std::vector<JobRecord>& array) {
  bool ok = true;
  for (const JobRecord& r : array) {
    if (succeeded(r)) continue;
    std::string what = "task " + r.arrayTask;
    for (const Task& t : tasks)
      if (std::to_string(t.index) == r.arrayTask) what += " (" + describe(o, t) + ")";
    std::fprintf(stderr, "veltrox submit: %s of job %s failed (%s, %s); its log is %s\n",
                 what.c_str(), arrayId.c_str(), r.state.c_str(), exitText(r.exitCode).c_str(),
                 logOf(run, arrayId, r.arrayTask).c_str());
    ok = false;
  }
  return ok;
}

// Says whether the finishing job was cancelled or failed; false when it was.
bool reportFinish(const Options& o, const Run& run, const std::string& finishId,
                  const std::vector<JobRecord>& finish) {
  bool ok = true;
  for (const JobRecord& r : finish) {
    if (succeeded(r)) continue;
    const std::string log = (run.folder / (run.stem + ".slurm-" + finishId + ".out")).string();
    if (r.state == "CANCELLED")
      std::fprintf(stderr, "veltrox submit: job %s, which %s, was cancelled (%s)\n",
                   finishId.c_str(), finishWork(o), r.reason.c_str());
    else
      std::fprintf(stderr, "veltrox submit: job %s, which %s, failed (%s, %s); its log is %s\n",
                   finishId.c_str(), finishWork(o), r.state.c_str(), exitText(r.exitCode).c_str(),
                   log.c_str());
    ok = false;
  }
  return ok;
}

// Follows the jobs until both have ended; the exit status of the command.
int waitFor(const Options& o, const Run& run, const std::vector<Task>& tasks,
            const std::string& arrayId, const std::string& finishId) {
  const std::optional<FollowedJobs> jobs = followJobs(arrayId, finishId);
  if (!jobs) return 1;
  int status = 0;
  if (!reportTasks(o, run, tasks, arrayId, jobs->array)) status = 1;
  if (!reportFinish(o, run, finishId, jobs->finish)) status = 1;
  // Records the controller has let go of: the files tell.
  if (status == 0 && (jobs->arrayGone || jobs->finishGone))
    for (const std::string& f : run.wholeFiles)
      if (!present(f)) {
        std::fprintf(stderr, "veltrox submit: the jobs ended without writing %s\n", f.c_str());
        status = 1;
      }
  if (status == 0)
    std::printf("veltrox submit: jobs %s%s%s done\n", arrayId.c_str(),
                arrayId.empty() ? "" : " and ", finishId.c_str());
  return status;
}

bool writeScript(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "veltrox submit: cannot write %s\n", path.string().c_str());
    return false;
  }
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  return true;
}

// Reads the model and checks the split against it and the settings; 0, or
// the exit status after the message.
int loadRun(const Options& o, const TraceSettings& settings, Run& run) {
  run.model = settings.ModelFile.str();
  std::ifstream in(run.model, std::ios::binary);
  std::error_code error;
  if (!in || fs::is_directory(run.model, error)) {
    std::fprintf(stderr, "veltrox submit: cannot open the model %s\n", run.model.c_str());
    return 1;
  }
  in.imbue(std::locale::classic());
  CountingList counted;
  if (!readModel(in, counted, boxDiagnostics())) return 1;
  run.sources = counted.sources;
  run.receivers = counted.receivers;
  const fs::path modelPath = fs::absolute(run.model);
  run.folder = modelPath.parent_path();
  run.stem = modelPath.stem().string();
  if (run.sources == 0 || run.receivers == 0) {
    std::fprintf(stderr, "veltrox submit: %s has %u sources and %u receivers: nothing to trace\n",
                 run.model.c_str(), run.sources, run.receivers);
    return 1;
  }
  if (!o.perSource && o.groups > run.receivers)
    return usage(std::to_string(o.groups) + " receiver groups of " + std::to_string(run.receivers) +
                 " receivers");
  // The checks each task would make, made once before anything is submitted.
  TraceSelection selection;
  if (o.perSource)
    selection.sources = NumberRange{1, 1};
  else
    selection.receivers = NumberRange{1, 1};
  if (const std::string refusal = partRefusal(settings, selection); !refusal.empty()) {
    const bool groupsWould = o.perSource && !settings.SaveAll;
    std::fprintf(stderr, "veltrox submit: %s%s\n", refusal.c_str(),
                 groupsWould ? "; --receiver-groups K splits such a run by receivers" : "");
    return 1;
  }
  const std::uint32_t files = settings.SaveAll ? run.sources : 1;
  for (std::uint32_t s = 0; s < files; ++s)
    run.wholeFiles.push_back(resultsFileName(settings, static_cast<std::uint16_t>(s)));
  return 0;
}

void printDryRun(const fs::path& traceFile, const std::string& trace, const fs::path& finishFile,
                 const std::string& finish, bool withArray,
                 const std::vector<std::string>& sbatch) {
  std::string options;
  for (const std::string& option : sbatch) {
    options += ' ';
    options += shellWord(option);
  }
  if (withArray)
    std::printf("# %s\n%s\n# submitted with: sbatch --parsable%s %s\n\n",
                traceFile.string().c_str(), trace.c_str(), options.c_str(),
                traceFile.string().c_str());
  std::printf("# %s\n%s\n# submitted with: sbatch --parsable%s%s %s\n", finishFile.string().c_str(),
              finish.c_str(),
              withArray ? " --dependency=afterok:JOB --kill-on-invalid-dep=yes" : "",
              options.c_str(), finishFile.string().c_str());
}

// The tasks to submit: all of them, or on --resume those whose files are
// not all there.
std::vector<Task> pendingTasks(const Options& o, const std::vector<Task>& allTasks) {
  std::vector<Task> tasks;
  for (const Task& t : allTasks) {
    bool done = o.resume;
    for (const std::string& f : t.outputs) done = done && present(f);
    if (!done) tasks.push_back(t);
  }
  return tasks;
}

// Writes and submits the array of the tasks; its job id, empty when there
// is no task to trace, none when it could not be submitted.
std::optional<std::string> submitTraces(const Run& run, const std::vector<Task>& tasks,
                                        const fs::path& traceFile, const std::string& trace,
                                        const std::vector<std::string>& sbatchOptions) {
  if (tasks.empty()) {
    std::printf("veltrox submit: every task's files are there; nothing to trace\n");
    return std::string();
  }
  if (!writeScript(traceFile, trace)) return std::nullopt;
  auto id = submitScript(traceFile.string(), sbatchOptions);
  if (!id) return std::nullopt;
  std::printf("veltrox submit: job %s traces %s in %zu task%s\n", id->c_str(), run.model.c_str(),
              tasks.size(), tasks.size() == 1 ? "" : "s");
  return id;
}

// Submits the finishing job, after the array's success when there is one;
// its job id, none when it could not be submitted.
std::optional<std::string> submitFinish(const Options& o, const fs::path& finishFile,
                                        const std::string& arrayId) {
  std::vector<std::string> finishOptions;
  if (!arrayId.empty())
    finishOptions = {"--dependency=afterok:" + arrayId, "--kill-on-invalid-dep=yes"};
  finishOptions.insert(finishOptions.end(), o.sbatchOptions.begin(), o.sbatchOptions.end());
  auto finishId = submitScript(finishFile.string(), finishOptions);
  if (!finishId) return std::nullopt;
  std::printf("veltrox submit: job %s %s once %s\n", finishId->c_str(), finishWork(o),
              arrayId.empty() ? "submitted" : ("job " + arrayId + " has succeeded").c_str());
  return finishId;
}

}  // namespace

int submitCommand(const std::vector<std::string>& arguments) {
  Options o;
  if (const std::string error = parseOptions(arguments, o); !error.empty()) return usage(error);
  TraceSettings settings;
  if (!loadSettings(o, settings)) return usage("a switch of the trace is invalid");
  Run run;
  if (const int status = loadRun(o, settings, run)) return status;

  std::uint32_t batch = 1;
  const std::vector<Task> allTasks = makeTasks(o, run, settings, batch);
  const std::vector<Task> tasks = pendingTasks(o, allTasks);

  const std::string self = selfPath();
  const fs::path here = fs::current_path();
  const fs::path traceFile = run.folder / (run.stem + ".trace.sbatch");
  const fs::path finishFile = run.folder / (run.stem + ".finish.sbatch");
  const std::string trace = traceScript(o, run, tasks, batch, self, here);
  const std::string finish = finishScript(o, run, allTasks, self, here);
  if (o.dryRun) {
    printDryRun(traceFile, trace, finishFile, finish, !tasks.empty(), o.sbatchOptions);
    return 0;
  }
  if (!writeScript(finishFile, finish)) return 1;
  const std::optional<std::string> arrayId =
      submitTraces(run, tasks, traceFile, trace, o.sbatchOptions);
  if (!arrayId) return 1;
  const std::optional<std::string> finishId = submitFinish(o, finishFile, *arrayId);
  if (!finishId) return 1;
  std::fflush(stdout);
  return o.wait ? waitFor(o, run, allTasks, *arrayId, *finishId) : 0;
}

}  // namespace veltrox
