// The veltrox command: the host that loads the library and calls its entry
// points, the Linux counterpart of a rundll host. The library is loaded only
// after the command's own options, so that -C can change the directory in
// which it reads VELTROX.INI and veltrox.mat when it is attached.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/report_command.h"
#include "model/dxf_command.h"
#include "run/trace_driver.h"

namespace {

constexpr const char* Usage =
    "usage: veltrox [-C DIR] trace MODEL [SWITCHES...] [--threads N]\n"
    "       veltrox [-C DIR] sum LISTFILE\n"
    "       veltrox [-C DIR] dxf MODEL [OUT]\n"
    "       veltrox [-C DIR] report RESULTS... [--csv|--json [--curves]] [--svg DIR [--map P@BAND]]\n"
    "       veltrox [-C DIR] report --compare A B [--csv|--json]\n"
    "       veltrox --help | --version\n";

constexpr const char* Help =
    "Veltrox traces the sound of a room's sources as pyramids and writes the energy\n"
    "impulse response of every receiver in ten octave bands.\n"
    "\n"
    "Options:\n"
    "  -C DIR      change to DIR before anything else; the library then reads its\n"
    "              VELTROX.INI and veltrox.mat there, and relative names are taken\n"
    "              from there\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "veltrox trace MODEL [SWITCHES...]\n"
    "  Traces MODEL (its extension becomes .ray). The words are joined into one\n"
    "  command line; switches start with '-' and keep their values until changed.\n"
    "  An invalid switch shows the usage below and the run goes on without it and\n"
    "  the switches after it.\n"
    "\n"
    "  filename[.ray] -Ab -Bb -Cn -Dn -Eb -Fn -Hn -Kn -Ln -Pn -Sn -Tn -Un\n"
    "  Ab   save the results in a separate file for each source\n"
    "  Bb   disable/enable generation of speaker Balloon file\n"
    "  Cn   temperature in Celsius grades (default=20)\n"
    "  Dn   calculate Diffraction for 0, 1 or 2 edges\n"
    "  Eb   disable/enable logging of Escaped rays\n"
    "  Fn   save results in the Format of version n\n"
    "  Hn   maximun rays History (-1 = time)\n"
    "  Ln   Level of balloon subdivision\n"
    "  Nb   disable/enable diffusion\n"
    "  Pn   Precision of time classes\n"
    "  Rn   Randomize after nth specular reflection\n"
    "  Sn   Save hit of level <= n\n"
    "  Tn   follow rays for a Time of n seconds\n"
    "  Un   hUmidity (1-100)\n"
    "  (b is 0 or 1, n a number; -L-1 replays the first ray of escaped.ray;\n"
    "  -Kn appears in the library's own usage text but is refused)\n"
    "\n"
    "  --threads N  trace on N threads (0 = every core); takes the place of the\n"
    "  key Threads of [Parameters] in VELTROX.INI (default 0). The files written\n"
    "  are the same for any number of threads; 1 traces on the calling thread.\n"
    "  With -R each pyramid draws its randomised reflections from a generator of\n"
    "  its own, seeded from the run and the pyramid's number.\n"
    "\n"
    "  While it runs, the progress is shown on standard error; Ctrl-C asks whether\n"
    "  to cancel (on a terminal; otherwise it stops the run, as SIGTERM does).\n"
    "  A cancelled run keeps the results of the sources already finished.\n"
    "\n"
    "veltrox sum LISTFILE\n"
    "  Adds up the results files named in LISTFILE (first line a prefix, second\n"
    "  the output name, then one results file per line with its delay and band\n"
    "  gains) into one results file.\n"
    "\n"
    "veltrox dxf MODEL [OUT]\n"
    "  Writes the model as a DXF drawing, to OUT or MODEL with the extension .dxf.\n"
    "  A MODEL that is not a file as given is read with the extension .ray.\n"
    "\n"
    "veltrox report RESULTS... [--csv|--json [--curves]] [--svg DIR [--map P@BAND]]\n"
    "  The room-acoustic parameters of every receiver of the results files and\n"
    "  their spread across the receivers, as a table, CSV or JSON; with --svg one\n"
    "  picture per receiver, an overview and a plan view per file in DIR\n"
    "  (veltrox report --help tells more). --compare A B gives B's differences\n"
    "  from A in just noticeable differences.\n"
    "\n"
    "Files read:\n"
    "  VELTROX.INI        run parameters, paragraph [Parameters]\n"
    "  veltrox.mat        materials\n"
    "  MODEL.ray          the room model\n"
    "  *.spk              loudspeaker directivity of each source\n"
    "  escaped.ray        with -L-1, the ray to replay\n"
    "Files written (next to the model):\n"
    "  MODEL.__a, .__b..  results of each source (-A1), or MODEL.___ for all (-A0);\n"
    "                     an earlier results file is kept with the extension .bak\n"
    "  MODEL.@_a.., .@__  receiver hits below the reflection order of -S\n"
    "Files written (in the current directory):\n"
    "  ball.ray           the first source's pyramids (-B1)\n"
    "  escaped.ray        the pyramids that left the model (-E1)\n"
    "  veltrox.err        the problems met during each run, appended\n"
    "\n"
    "Exit status: 0 when the library call ran (a cancelled run included), 1 when it\n"
    "failed or the library could not be loaded, 2 for a usage error of the command.\n";

int usageError(const char* what) {
  std::fprintf(stderr, "veltrox: %s\n%s", what, Usage);
  return 2;
}

// The library next to the executable; the default search when that fails.
std::string libraryPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return VELTROX_LIBRARY_NAME;
  self[n] = '\0';
  std::string path(self);
  const auto slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
         VELTROX_LIBRARY_NAME;
}

// Joins the words into one command line. A word holding white space, or
// starting with a quote, is wrapped in a quote character that it does not
// hold (double, else single), so that the library sees it as one word and
// keeps its own quotes.
std::string joinWords(const std::vector<std::string>& words) {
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
bool takeThreadsOption(std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    std::size_t taken = 1;
    if (words[i] == "--threads") {
      if (i + 1 >= words.size()) return false;
      value = words[i + 1];
      taken = 2;
    } else if (words[i].rfind("--threads=", 0) == 0) {
      value = words[i].substr(10);
    } else {
      continue;
    }
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) return false;
    setenv(veltrox::ThreadsVariable, value.c_str(), 1);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }
  return true;
}

int callLibrary(const char* entry, const std::string& argument) {
  const std::string path = libraryPath();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && path != VELTROX_LIBRARY_NAME)
    handle = dlopen(VELTROX_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t at = 0;
  std::string directory;
  while (at < args.size()) {
    const std::string& a = args[at];
    if (a == "--help" || a == "-h") {
      std::fputs(Usage, stdout);
      std::fputs("\n", stdout);
      std::fputs(Help, stdout);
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
    break;
  }
  if (at >= args.size()) return usageError("no command given");
  const std::string command = args[at++];
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  if (command != "trace" && command != "sum" && command != "report" && command != "dxf")
    return usageError(("unknown command '" + command + "'").c_str());
  if (command == "sum" && rest.size() != 1) return usageError("sum needs exactly one list file");
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    std::fprintf(stderr, "veltrox: cannot change to %s: %s\n", directory.c_str(),
                 std::strerror(errno));
    return 2;
  }
  // The sub-commands that need no run of the library are served here.
  const int first = argc - static_cast<int>(rest.size());
  if (command == "report")
    return veltrox::reportCommand(static_cast<int>(rest.size()), argv + first);
  if (command == "dxf") return veltrox::dxfCommand(static_cast<int>(rest.size()), argv + first);
  if (command == "trace") {
    if (!takeThreadsOption(rest)) return usageError("--threads needs a whole number of threads (0 = every core)");
    return callLibrary("Trace", joinWords(rest));
  }
  return callLibrary("Sum", rest[0]);
}
