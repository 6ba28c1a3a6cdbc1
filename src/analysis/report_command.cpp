/*
 * Runs the report command: the words become Options, each results file is read into a FileReport,
 * and the whole text is built in memory before it goes to stdout. reportCommand drives this
 * through a ReportRun, which with --svg hands its pictures to a PictureSet under temporary names.
 * The commit has to follow the last read and the finished text, because it gives the pictures
 * their final names. A ReportError before that discards the temporaries through the destructors
 * and ends with status 1; a usage problem ends with 2 before any results file is opened.
 */
#include "analysis/report_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/decay_plot.h"
#include "analysis/overview_plot.h"
#include "analysis/plan_view.h"
#include "analysis/report_comparison.h"
#include "analysis/report_writer.h"

namespace veltrox {

namespace {

constexpr const char* ReportUsage =
    "usage: veltrox report RESULTS... [--csv | --json [--curves]] [--svg DIR [--map P@BAND]\n"
    "                      [--model MODEL]]\n"
    "       veltrox report --compare A B [--csv | --json]\n"
    "  prints T20, T30, EDT, C50, C80, D50, Ts, G, LF, LFC and LE per octave band\n"
    "  and for the linear (L) and A-weighted (A) totals of every receiver, then\n"
    "  their mean, standard deviation, min and max across the receivers;\n"
    "  --curves adds every receiver's histograms and decay curves to the JSON;\n"
    "  --svg DIR also writes one picture per receiver, an overview per file and,\n"
    "  when the model can be read, a plan view with the receivers coloured by\n"
    "  P@BAND (default T30@1k; MODEL for a file that names none, as a sum);\n"
    "  --compare gives B's differences from A in just noticeable differences.\n";

// An empty svgDirectory means no pictures, and an empty model means that each results file's own
// model name is looked up.
struct Options {
  ReportFormat format = ReportFormat::Text;
  std::vector<std::string> files;
  std::string svgDirectory;
  std::string model;
  std::optional<PlanMap> map;
  bool mapGiven = false;
  bool curves = false;
  bool compare = false;
  bool help = false;
};

// "--name VALUE" or "--name=VALUE"; the problem when the value is missing.
bool takeValue(int argc, char** argv, int& i, const std::string& name, std::string& value,
               std::string& problem) {
  // True says that the word was this option, even when its value is missing; the error is then in
  // problem. The else-if chain in readWords relies on this, or "--svg" as the last word would be
  // reported as unknown.
  const std::string word = argv[i];
  if (word == name) {
    if (i + 1 >= argc) {
      problem = name + " needs a value";
      return true;
    }
    // Advancing i keeps readWords from seeing the value as a word of its own. The next word is
    // taken whatever it is, even one that starts with a dash.
    value = argv[++i];
  } else if (word.rfind(name + "=", 0) == 0) {
    // For "--svg=out" the name has 5 characters, so the value starts at 6: "out".
    value = word.substr(name.size() + 1);
  } else {
    return false;
  }
  // Catches "--svg=" as well as an empty word after "--svg".
  if (value.empty()) problem = name + " needs a value";
  return true;
}

// Takes each word into the options; the usage problem of the first word
// that is wrong, empty when none is.
std::string readWords(int argc, char** argv, Options& o) {
  bool formatGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    std::string value, problem;
    if (word == "--help" || word == "-h") {
      o.help = true;
    } else if (word == "--csv" || word == "--json") {
      const ReportFormat f = word == "--csv" ? ReportFormat::Csv : ReportFormat::Json;
      // Repeating the same format is accepted. formatGiven is needed because the format starts as
      // Text, which would otherwise make the first --csv or --json look like a conflict.
      if (formatGiven && f != o.format) return "--csv and --json exclude each other";
      o.format = f;
      formatGiven = true;
    } else if (word == "--curves") {
      o.curves = true;
    } else if (word == "--compare") {
      o.compare = true;
    } else if (takeValue(argc, argv, i, "--svg", value, problem)) {
      if (!problem.empty()) return "--svg needs a directory";
      o.svgDirectory = value;
    } else if (takeValue(argc, argv, i, "--model", value, problem)) {
      if (!problem.empty()) return "--model needs a model file";
      o.model = value;
    } else if (takeValue(argc, argv, i, "--map", value, problem)) {
      if (!problem.empty()) return "--map needs a parameter and a band, as T30@1k";
      o.map = parsePlanMap(value);
      o.mapGiven = true;
      if (!o.map) return "--map " + value + ": not a parameter and a band, as T30@1k or C80@500";
    } else if (word.size() > 1 && word[0] == '-') {
      return "unknown option " + word;
    } else {
      // A lone "-" is too short to count as an option and lands here as a file name.
      o.files.push_back(word);
    }
  }
  return {};
}

// The usage problem of options that do not go together, empty when they do.
std::string checkCombination(const Options& o) {
  if (o.curves && o.format != ReportFormat::Json) return "--curves goes with --json";
  if ((o.mapGiven || !o.model.empty()) && o.svgDirectory.empty()) {
    return "--map and --model draw the plan view: they need --svg DIR";
  }
  if (o.compare) {
    // reportCommand takes files[0] and files[1] without a check of its own, so the count must be
    // settled here.
    if (o.files.size() != 2) return "--compare needs exactly two results files";
    if (!o.svgDirectory.empty() || o.curves) return "--compare writes no pictures or curves";
  }
  if (o.files.empty()) return "no results file given";
  return {};
}

// Returns the usage problem, empty when the words are fine.
std::string parseOptions(int argc, char** argv, Options& o) {
  std::string problem = readWords(argc, argv, o);
  // With --help the combination is not checked, so that "--help" alone is not refused for naming
  // no results file.
  if (!problem.empty() || o.help) return problem;
  return checkCombination(o);
}

// "room.__a" and "receiver2" give "room.__a.receiver2.svg".
std::string pictureName(const std::string& path, const std::string& what) {
  // Only the last part of the path goes into the name, so a/room and b/room both give
  // "room.receiver1.svg"; PictureSet::add refuses the second.
  return std::filesystem::path(path).filename().string() + "." + what + ".svg";
}

// The pictures of one report: all of them or none. Each is written at once
// under a temporary name, so that a file of many receivers is never held in
// memory, and renamed only when the whole report has succeeded; otherwise
// the temporaries (and a directory made for them) are removed.
class PictureSet {
 public:
  explicit PictureSet(std::string directory) : directory_(std::move(directory)) {}
  PictureSet(const PictureSet&) = delete;
  PictureSet& operator=(const PictureSet&) = delete;
  ~PictureSet() {
    if (!committed_) discard();
  }

  void add(const std::string& name, const std::string& content) {
    namespace fs = std::filesystem;
    if (!names_.insert(name).second) {
      throw ReportError("the picture " + name +
                        " would replace another's (two results files of one name)");
    }
    // The directory is made for the first picture, not in the constructor, so a run that fails
    // earlier does not create it.
    if (!ready_) prepare();
    const fs::path temporary = fs::path(directory_) / (name + ".tmp~");
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffer, so a failure such as a full disk shows in the state tested
    // below. The file is recorded before that test, so that discard also removes one written only
    // in part.
    out.close();
    written_.emplace_back(temporary, fs::path(directory_) / name);
    if (!out) throw ReportError("cannot write " + temporary.string());
  }

  void commit() {
    // With an error code rename does not throw filesystem_error, which reportCommand does not
    // catch; a failure becomes a ReportError instead.
    std::error_code ec;
    for (const auto& [temporary, final] : written_) {
      std::filesystem::rename(temporary, final, ec);
      if (ec) throw ReportError("cannot write " + final.string());
    }
    committed_ = true;
  }

 private:
  void prepare() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // create_directories returns false for a directory that already exists, so made_ stays false
    // and discard leaves the user's own directory alone. Success is judged by the test below,
    // which also refuses a path that names an ordinary file.
    made_ = fs::create_directories(directory_, ec);
    if (!fs::is_directory(directory_, ec)) {
      throw ReportError("cannot create the directory " + directory_);
    }
    ready_ = true;
  }

  void discard() {
    // This runs from the destructor, possibly while an exception is under way, where a second one
    // would end the program; errors therefore go to ec and are ignored.
    std::error_code ec;
    for (const auto& [temporary, final] : written_) std::filesystem::remove(temporary, ec);
    if (made_) std::filesystem::remove(directory_, ec);  // only when left empty
  }

  std::string directory_;
  std::set<std::string> names_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> written_;
  bool ready_ = false;
  bool made_ = false;
  bool committed_ = false;
};

// The model a results file names, found beside the results file or from
// the current directory; empty when there is none.
std::string modelOf(const ResultsHeader& header, const Options& options) {
  namespace fs = std::filesystem;
  if (!options.model.empty()) return options.model;
  if (header.model.empty()) return {};
  std::error_code ec;
  const fs::path named(header.model);
  // For results/room naming the model "hall" this tries results/hall, then hall. An absolute name
  // replaces the directory it is joined to, so both candidates are then the same.
  for (const fs::path& candidate : {fs::path(header.path).parent_path() / named, named}) {
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// One pass over all results files, sharing the pictures, the models already read and the notes.
// pictures_ is null without --svg, and the other methods test it to know whether to draw.
class ReportRun {
 public:
  ReportRun(const Options& options, Diagnostics& diagnostics)
      : options_(options), diagnostics_(diagnostics) {
    if (!options.svgDirectory.empty())
      pictures_ = std::make_unique<PictureSet>(options.svgDirectory);
  }

  FileReport read(const std::string& path) {
    ResultsReader reader(path, diagnostics_);
    FileReport file{reader.header(), {}};
    const std::string name = std::filesystem::path(path).filename().string();
    ReceiverBlock block;
    while (reader.next(block)) {
      if (!block.histogram.holdsEnergy()) {
        throw ReportError(path + ": [Microphone_" + std::to_string(block.index) +
                          "] holds no energy in any band: nothing to report");
      }
      // The histogram is kept in the report only for --curves. The plot below is given the block
      // instead, so it must be drawn before the next round reads another receiver into it.
      file.receivers.push_back(makeReceiverReport(reader.header(), block, options_.curves));
      if (pictures_) {
        pictures_->add(pictureName(path, "receiver" + std::to_string(block.index)),
                       DecayPlot::svg(name + "   receiver " + std::to_string(block.index),
                                      file.header, block, file.receivers.back()));
      }
    }
    // Tested before drawFile, so the overview and the plan view get at least one receiver.
    if (file.receivers.empty()) throw ReportError(path + ": the file holds no receiver block");
    if (pictures_) drawFile(name, file);
    return file;
  }

  void commit() {
    if (pictures_) pictures_->commit();
  }

  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void drawFile(const std::string& name, const FileReport& file) {
    pictures_->add(pictureName(file.header.path, "overview"),
                   OverviewPlot::svg(name + "   T30 and C80 of every receiver", file));
    const std::string model = modelOf(file.header, options_);
    if (model.empty()) {
      const std::string why = file.header.model.empty()
                                  ? "the file names no model (give it with --model)"
                                  : "its model " + file.header.model + " is not beside it";
      // A --map asks for the plan view outright, so a missing model ends the run. Without it the
      // other pictures stand and the reason becomes a note.
      if (options_.mapGiven) throw ReportError(file.header.path + ": no plan view: " + why);
      notes_.push_back("no plan view of " + file.header.path + ": " + why);
      return;
    }
    // Several results files of one room share its model, which is read once per path. The lookup
    // comes first because emplace would evaluate readPlanModel even for a model already held.
    auto found = models_.find(model);
    if (found == models_.end())
      found = models_.emplace(model, readPlanModel(model, diagnostics_)).first;
    const PlanMap map = options_.map.value_or(PlanMap{});
    pictures_->add(pictureName(file.header.path, "plan"),
                   PlanView::svg(name + "   plan", found->second, file, map));
  }

  // Both references must outlive the run; in reportCommand they belong to the caller's scope or an
  // outer one.
  const Options& options_;
  Diagnostics& diagnostics_;
  std::unique_ptr<PictureSet> pictures_;
  std::map<std::string, PlanModel> models_;
  std::vector<std::string> notes_;
};

}  // namespace

int reportCommand(int argc, char** argv, Diagnostics& diagnostics) {
  Options options;
  const std::string usageProblem = parseOptions(argc, argv, options);
  // Tested before the usage problem: in "--help --bad" the help was already seen and wins, while
  // in "--bad --help" reading stops at the first word and the usage error stands.
  if (options.help) {
    std::fputs(ReportUsage, stdout);
    return 0;
  }
  if (!usageProblem.empty()) {
    std::fprintf(stderr, "veltrox report: %s\n%s", usageProblem.c_str(), ReportUsage);
    return 2;
  }

  std::ostringstream text;
  // Keeps the decimal point and leaves digits ungrouped whatever the global locale, as CSV and
  // JSON need.
  text.imbue(std::locale::classic());
  std::vector<std::string> notes;
  try {
    // Declared inside the try block, so that its destructor has removed the temporary pictures
    // before the handler prints the error.
    ReportRun run(options, diagnostics);
    std::vector<FileReport> files;
    for (const std::string& path : options.files) files.push_back(run.read(path));
    if (options.compare) {
      writeComparison(text, options.format, compareReports(files[0], files[1]));
    } else {
      writeReport(text, options.format, files, options.curves);
    }
    run.commit();
    // Copied out because the run ends with this block.
    notes = run.notes();
  } catch (const ReportError& e) {
    std::fprintf(stderr, "veltrox report: %s\n", e.what());
    return 1;
  }

  // Notes go to stderr, so that redirected CSV or JSON holds nothing but the report.
  for (const std::string& n : notes) std::fprintf(stderr, "veltrox report: %s\n", n.c_str());
  std::fwrite(text.str().data(), 1, text.str().size(), stdout);
  // Without the flush, an error in writing the last buffered bytes would come after the status had
  // been chosen.
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace veltrox
