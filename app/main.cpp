// The veltrox command: the host that loads the library and calls its entry
// points, the Linux counterpart of a rundll host. The library is loaded only
// after the command's own options, so that -C can change the directory in
// which it reads VELTROX.INI and veltrox.mat when it is attached.
//
// Each subcommand is a row of one table: its usage line, its help, the
// number of words it takes and the function that runs it. Every usage error
// ends with status 2 and a one-line reason before anything is loaded.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/report_command.h"
#include "merge_command.h"
#include "model/dxf_command.h"
#include "part_options.h"
#include "platform/console_window_system.h"
#include "run/messages.h"
#include "run/trace_driver.h"
#include "settings/key_table.h"
#include "settings/trace_settings.h"
#include "submit_command.h"

namespace {

using Words = std::vector<std::string>;

constexpr const char* CommandOptions =
    "Options:\n"
    "  -C DIR      change to DIR before anything else; the library then reads its\n"
    "              VELTROX.INI and veltrox.mat there, and relative names are taken\n"
    "              from there\n"
    "  --help      show this text (veltrox SUBCOMMAND --help: that subcommand's)\n"
    "  --version   show the version\n";

// The switches' lines come from the library's key table, as its own usage
// text does.
const std::string& traceHelp() {
  static const std::string text =
      std::string(
          "  Traces MODEL (its extension becomes .ray). The words are joined into one\n"
          "  command line; switches start with '-' and keep their values until changed.\n"
          "  The switches are checked before the library is loaded: an invalid one ends\n"
          "  the command with status 2 and the usage below, and nothing is traced.\n"
          "\n  ") +
      veltrox::switchSynopsis() + "\n" + veltrox::switchLines("  ", "   ") +
      "  (b is 0 or 1, n a number; -L-1 replays the first ray of escaped.ray;\n"
      "  -Kn appears in the library's own usage text but is refused; for -S the\n"
      "  direct sound is level 1, so -S1 saves the direct sound's hits and -S2\n"
      "  adds those of the first reflections)\n"
      "\n"
      "  --threads N  trace on N threads (0 = every core); takes the place of the\n"
      "  key Threads of [Parameters] in VELTROX.INI (default 0). The files written\n"
      "  are the same for any number of threads; 1 traces on the calling thread.\n"
      "  With -R each pyramid draws its randomised reflections from a generator of\n"
      "  its own, seeded from the run and the pyramid's number.\n"
      "\n"
      "  --source N, --sources A-B  trace only these sources (counted from 1) and\n"
      "  write exactly the results files the whole run writes for them (SaveAll on).\n"
      "  --receivers A-B  trace every source for these receivers only, into files\n"
      "  named MODEL.rA-B.__a ... that veltrox merge joins.\n"
      "\n"
      "  While it runs, the progress is shown on standard error. On a terminal\n"
      "  Ctrl-C asks whether to cancel; answered y, the run stops, one line says\n"
      "  which results files were kept (those of the sources finished before the\n"
      "  cancel) and the command exits with status 130. Without a terminal Ctrl-C\n"
      "  stops the run as SIGTERM does, and the command then ends by that signal.\n"
      "  A Ctrl-C that the command ignores (a background job of a shell) changes\n"
      "  nothing.\n";
  return text;
}

constexpr const char* SumHelp =
    "  Adds up the results files named in LISTFILE (first line a prefix, second\n"
    "  the output name, then one results file per line with its delay and band\n"
    "  gains) into one results file.\n";

constexpr const char* DxfHelp =
    "  Writes the model as a DXF drawing, to OUT or MODEL with the extension .dxf.\n"
    "  A MODEL that is not a file as given is read with the extension .ray.\n";

constexpr const char* ReportHelp =
    "  The room-acoustic parameters of every receiver of the results files and\n"
    "  their spread across the receivers, as a table, CSV or JSON; with --svg one\n"
    "  picture per receiver, an overview and a plan view per file in DIR\n"
    "  (veltrox report --help tells more). --compare A B gives B's differences\n"
    "  from A in just noticeable differences.\n";

constexpr const char* MergeHelp =
    "  Joins the receiver groups of one results file (MODEL.r1-4.__a,\n"
    "  MODEL.r5-8.__a ...) into OUT, the file the whole run writes. Parts of\n"
    "  other runs, a receiver in two parts or in none are refused.\n";

constexpr const char* SubmitHelp =
    "  Traces MODEL on a Slurm cluster: a job array of partial traces and a job\n"
    "  that merges the groups and sums once every task has succeeded.\n"
    "  --per-source          one task per source (the default), short ones batched\n"
    "  --receiver-groups K   K tasks, each tracing every source for a group of\n"
    "                        receivers\n"
    "  --batch N             sources per task (default: from the pyramid count)\n"
    "  --sum LISTFILE        sum the results with LISTFILE once they are complete\n"
    "  --resume              submit only the tasks whose files are missing\n"
    "  --engine slurm        the scheduler (Slurm, the only one)\n"
    "  --dry-run             print the job scripts and commands, submit nothing\n"
    "  --wait                wait for the jobs; exit 1 naming a failed task\n"
    "  -- OPTIONS...         given to both sbatch calls (partition, time, ...)\n"
    "  The scripts and the jobs' logs go next to the model; see docs/cluster.md.\n";

constexpr const char* FilesAndStatus =
    "Files read:\n"
    "  VELTROX.INI        run parameters, paragraph [Parameters]\n"
    "  veltrox.mat        materials\n"
    "  MODEL.ray          the room model\n"
    "  *.spk              loudspeaker directivity of each source\n"
    "  escaped.ray        with -L-1, the ray to replay\n"
    "Files written (next to the model):\n"
    "  MODEL.__a, .__b..  results of each source (-A1), or MODEL.___ for all (-A0);\n"
    "                     an earlier results file is kept with the extension .bak\n"
    "  MODEL.@_a.., .@__  receiver hits of the levels up to -S\n"
    "Files written (in the current directory):\n"
    "  ball.ray           the first source's pyramids (-B1)\n"
    "  escaped.ray        the pyramids that left the model (-E1)\n"
    "  veltrox.err        the problems met during each run, appended\n"
    "\n"
    "Exit status: 0 when the library call ran, 1 when it failed or the library\n"
    "could not be loaded, 2 for a usage error of the command, 130 after a run\n"
    "cancelled with Ctrl-C on a terminal.\n";

int runTrace(Words& words);
int runSum(Words& words);
int runDxf(Words& words);
int runReport(Words& words);
int runMerge(Words& words);
int runSubmit(Words& words);

struct Subcommand {
  const char* name;
  // After "veltrox [-C DIR] ".
  const char* usage;
  const char* help;
  // The words it takes after its name; report checks its own.
  std::size_t minWords;
  std::size_t maxWords;
  const char* wrongCount;
  int (*run)(Words& words);
  // Serves --help itself.
  bool ownHelp;
};

constexpr std::size_t Any = static_cast<std::size_t>(-1);

const Subcommand Subcommands[] = {
    {"trace",
     "trace MODEL [SWITCHES...] [--threads N] [--source N | --sources A-B] [--receivers A-B]",
     traceHelp().c_str(), 1, Any, "trace needs a model file", runTrace, false},
    {"sum", "sum LISTFILE", SumHelp, 1, 1, "sum needs exactly one list file", runSum, false},
    {"merge", "merge OUT PART...", MergeHelp, 2, Any, "merge needs OUT and at least one PART",
     runMerge, false},
    {"submit",
     "submit MODEL [SWITCHES...] [--per-source | --receiver-groups K] [OPTIONS...] [-- SBATCH "
     "OPTIONS...]",
     SubmitHelp, 1, Any, "submit needs a model file", runSubmit, false},
    {"dxf", "dxf MODEL [OUT]", DxfHelp, 1, 2, "dxf needs a model file and at most an output file",
     runDxf, false},
    {"report",
     "report {RESULTS... | --compare A B} [--csv|--json [--curves]] [--svg DIR [--map P@BAND]]",
     ReportHelp, 0, Any, "", runReport, true},
};

const Subcommand* findSubcommand(const std::string& name) {
  for (const Subcommand& s : Subcommands)
    if (name == s.name) return &s;
  return nullptr;
}

std::string usageLines() {
  std::string text;
  for (const Subcommand& s : Subcommands)
    text +=
        std::string(text.empty() ? "usage: " : "       ") + "veltrox [-C DIR] " + s.usage + "\n";
  return text + "       veltrox --help | --version\n";
}

void printHelp() {
  std::printf("%s\n", usageLines().c_str());
  std::printf(
      "Veltrox traces the sound of a room's sources as pyramids and writes the energy\n"
      "impulse response of every receiver in ten octave bands.\n\n%s",
      CommandOptions);
  for (const Subcommand& s : Subcommands) std::printf("\nveltrox %s\n%s", s.usage, s.help);
  std::printf("\n%s", FilesAndStatus);
}

int usageError(const std::string& what, const Subcommand* sub = nullptr) {
  std::fprintf(stderr, "veltrox: %s\n", what.c_str());
  if (sub)
    std::fprintf(stderr, "usage: veltrox [-C DIR] %s\n", sub->usage);
  else
    std::fputs(usageLines().c_str(), stderr);
  return 2;
}

// The library next to the executable (the build tree), then in the
// installed library folder beside the executable's, then by its soname.
Words libraryCandidates() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {VELTROX_LIBRARY_NAME};
  self[n] = '\0';
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  return {
      (folder / VELTROX_LIBRARY_NAME).string(),
      (folder / VELTROX_INSTALLED_LIBRARY_DIR / VELTROX_LIBRARY_NAME).lexically_normal().string(),
      VELTROX_LIBRARY_NAME};
}

// Joins the words into one command line. A word holding white space, or
// starting with a quote, is wrapped in a quote character that it does not
// hold (double, else single), so that the library sees it as one word and
// keeps its own quotes.
std::string joinWords(const Words& words) {
  std::string line;
  for (const auto& word : words) {
    if (!line.empty()) line += ' ';
    const bool quoted = word.find_first_of(" \t\n\v\f\r") != std::string::npos ||
                        (!word.empty() && (word[0] == '"' || word[0] == '\''));
    const char quote = word.find('"') == std::string::npos ? '"' : '\'';
    if (quoted) {
      line += quote + word + quote;
    } else {
      line += word;
    }
  }
  return line;
}

// Takes "--threads N" or "--threads=N" out of the words of a trace and hands
// N to the library through its environment variable, which it reads ahead
// of the key Threads: the library exports nothing but its entry points.
// Returns the usage problem, empty when there is none.
std::string takeThreadsOption(Words& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    std::size_t taken = 1;
    if (words[i] == "--threads") {
      if (i + 1 >= words.size())
        return "--threads needs a whole number of threads (0 = every core)";
      value = words[i + 1];
      taken = 2;
    } else if (words[i].rfind("--threads=", 0) == 0) {
      value = words[i].substr(10);
    } else {
      continue;
    }
    if (value.empty() || value.size() > 6 ||
        value.find_first_not_of("0123456789") != std::string::npos)
      return "--threads needs a whole number of threads (0 = every core)";
    setenv(veltrox::ThreadsVariable, value.c_str(), 1);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }
  return {};
}

// The command's own options of a trace, taken out of the words before the
// rest goes to the library; each returns its usage problem or nothing.
using TraceOption = std::string (*)(Words& words);
const TraceOption TraceOptions[] = {takeThreadsOption, veltrox::takePartOptions};

// The words as the library's parser reads them, into settings of the
// command's own, with its messages silenced: the command says what is wrong.
bool parsesCleanly(const Words& words, veltrox::TraceSettings& settings) {
  std::FILE* quiet = std::fopen("/dev/null", "w");
  veltrox::ConsoleWindowSystem::Options options;
  options.output = quiet ? quiet : stderr;
  const bool clean = [&] {
    veltrox::ConsoleWindowSystem silent(options);
    veltrox::setWindowSystem(&silent);
    const bool ok =
        settings.parseCommandLine(joinWords(words).c_str(), veltrox::boxDiagnostics()) == 1;
    veltrox::setWindowSystem(nullptr);
    return ok;
  }();
  if (quiet) std::fclose(quiet);
  return clean;
}

// The first word that the library would refuse as a switch, or nothing.
std::string invalidSwitch(const Words& words) {
  for (const std::string& word : words) {
    veltrox::TraceSettings probe;
    if (!word.empty() && word[0] == '-' && !parsesCleanly({word}, probe)) return word;
  }
  return {};
}

// Modification stamps of a model's results files (MODEL.__a, MODEL._ab,
// MODEL.___), by name: what a run replaced or added shows afterwards.
using Stamps = std::map<std::string, std::pair<ino_t, timespec>>;

bool isResultsTag(const std::string& extension) {
  return extension.size() >= 4 && extension[0] == '.' && extension[1] == '_' &&
         extension.find_first_not_of("_abcdefghijklmnopqrstuvwxyz", 1) == std::string::npos;
}

Stamps resultsStamps(const std::string& model) {
  Stamps stamps;
  const std::filesystem::path path(model);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path name = entry.path().filename();
    struct stat info {};
    if (name.stem() != path.stem() || !isResultsTag(name.extension().string()) ||
        stat(entry.path().c_str(), &info) != 0)
      continue;
    stamps[name.string()] = {info.st_ino, info.st_mtim};
  }
  return stamps;
}

std::string keptText(const Stamps& before, const Stamps& after) {
  std::string kept;
  for (const auto& [name, stamp] : after) {
    const auto old = before.find(name);
    const bool same = old != before.end() && old->second.first == stamp.first &&
                      old->second.second.tv_sec == stamp.second.tv_sec &&
                      old->second.second.tv_nsec == stamp.second.tv_nsec;
    if (!same) kept += (kept.empty() ? "" : ", ") + name;
  }
  if (kept.empty()) return "no results file was written";
  return "kept " + kept + " (the sources finished before it)";
}

// A stop signal that the library hands on once the run's files are
// complete. Raised by the library, it comes from this process; one sent
// from outside while no run has the signals (loading the library, say)
// takes its default effect at once, as without this handler.
volatile std::sig_atomic_t handedOn = 0;

extern "C" void onStopSignal(int signal, siginfo_t* info, void*) {
  if (info && info->si_code <= 0 && info->si_pid == getpid()) {
    handedOn = signal;
    return;
  }
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  raise(signal);
}

void catchStopSignals() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    // An ignored signal stays ignored, for the library too.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = onStopSignal;
    action.sa_flags = SA_SIGINFO;
    sigaction(signal, &action, nullptr);
  }
}

int callLibrary(const char* entry, const std::string& argument) {
  void* handle = nullptr;
  for (const std::string& candidate : libraryCandidates())
    if ((handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
  if (!handle) {
    std::fprintf(stderr, "veltrox: cannot load the library: %s\n", dlerror());
    return 1;
  }
  using Entry = int (*)(const char*);
  auto function = reinterpret_cast<Entry>(dlsym(handle, entry));
  if (!function) {
    std::fprintf(stderr, "veltrox: the library has no entry point %s\n", entry);
    dlclose(handle);
    return 1;
  }
  const int result = function(argument.c_str());
  dlclose(handle);
  return result == 1 ? 0 : 1;
}

int runTrace(Words& words) {
  for (TraceOption take : TraceOptions) {
    const std::string problem = take(words);
    if (!problem.empty()) return usageError(problem, findSubcommand("trace"));
  }
  veltrox::TraceSettings settings;
  if (!parsesCleanly(words, settings)) {
    const std::string word = invalidSwitch(words);
    if (word.empty()) return usageError("trace needs a model file", findSubcommand("trace"));
    std::fprintf(stderr, "veltrox: invalid switch %s; nothing traced\n%s", word.c_str(),
                 veltrox::usageText().c_str());
    return 2;
  }
  const std::string model = settings.ModelFile.str();
  if (model.empty()) return usageError("trace needs a model file", findSubcommand("trace"));

  const Stamps before = resultsStamps(model);
  catchStopSignals();
  const int status = callLibrary("Trace", joinWords(words));
  const int signal = handedOn;
  if (signal == 0) return status;
  // A cancel confirmed on a terminal ends with 130; a run stopped by a
  // signal ends by that signal, as its sender asked.
  const bool confirmed = signal == SIGINT && isatty(0) && isatty(2);
  std::fprintf(stderr, "veltrox: run %s; %s\n", confirmed ? "cancelled" : "stopped by a signal",
               keptText(before, resultsStamps(model)).c_str());
  if (confirmed) return 130;
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  raise(signal);
  return 1;
}

int runSum(Words& words) {
  return callLibrary("Sum", words[0]);
}

int runMerge(Words& words) {
  return veltrox::mergeCommand(words);
}

int runSubmit(Words& words) {
  return veltrox::submitCommand(words);
}

std::vector<char*> argumentVector(Words& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

int runDxf(Words& words) {
  std::vector<char*> argv = argumentVector(words);
  return veltrox::dxfCommand(static_cast<int>(words.size()), argv.data(),
                             veltrox::boxDiagnostics());
}

int runReport(Words& words) {
  std::vector<char*> argv = argumentVector(words);
  return veltrox::reportCommand(static_cast<int>(words.size()), argv.data(),
                                veltrox::boxDiagnostics());
}

bool asksForHelp(const Words& words) {
  for (const std::string& word : words)
    if (word == "--help" || word == "-h") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Words args(argv + 1, argv + argc);
  std::size_t at = 0;
  std::string directory;
  while (at < args.size()) {
    const std::string& a = args[at];
    if (a == "--help" || a == "-h") {
      printHelp();
      return 0;
    }
    if (a == "--version") {
      std::printf("veltrox %s\n", VELTROX_VERSION);
      return 0;
    }
    if (a == "-C") {
      if (at + 1 >= args.size()) return usageError("-C needs a directory");
      directory = args[at + 1];
      at += 2;
      continue;
    }
    if (a.rfind("-C", 0) == 0 && a.size() > 2) {
      directory = a.substr(2);
      ++at;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') return usageError("unknown option " + a);
    break;
  }
  if (at >= args.size()) return usageError("no command given");
  const Subcommand* sub = findSubcommand(args[at]);
  if (!sub) return usageError("unknown command '" + args[at] + "'");
  Words words(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
  // Help needs no directory.
  if (asksForHelp(words)) {
    if (sub->ownHelp) return sub->run(words);
    std::printf("usage: veltrox [-C DIR] %s\n%s", sub->usage, sub->help);
    return 0;
  }
  if (words.size() < sub->minWords || words.size() > sub->maxWords)
    return usageError(sub->wrongCount, sub);
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    std::fprintf(stderr, "veltrox: cannot change to %s: %s\n", directory.c_str(),
                 std::strerror(errno));
    return 2;
  }
  return sub->run(words);
}
