#include "analysis/report_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/decay_plot.h"
#include "analysis/report_writer.h"

namespace veltrox {

namespace {

constexpr const char* ReportUsage =
    "usage: veltrox report RESULTS... [--csv | --json] [--svg DIR]\n"
    "  prints T20, T30, EDT, C50, C80, D50, Ts, G, LF, LFC and LE per octave band\n"
    "  and for the linear (L) and A-weighted (A) totals of every receiver;\n"
    "  --svg DIR also writes one picture per receiver into DIR.\n";

struct Options {
  ReportFormat format = ReportFormat::Text;
  std::vector<std::string> files;
  std::string svgDirectory;
  bool help = false;
};

// Returns the usage problem, empty when the words are fine.
std::string parseOptions(int argc, char** argv, Options& o) {
  bool formatGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      o.help = true;
    } else if (word == "--csv" || word == "--json") {
      const ReportFormat f = word == "--csv" ? ReportFormat::Csv : ReportFormat::Json;
      if (formatGiven && f != o.format) return "--csv and --json exclude each other";
      o.format = f;
      formatGiven = true;
    } else if (word == "--svg" || word.rfind("--svg=", 0) == 0) {
      if (word == "--svg") {
        if (i + 1 >= argc) return "--svg needs a directory";
        o.svgDirectory = argv[++i];
      } else {
        o.svgDirectory = word.substr(6);
      }
      if (o.svgDirectory.empty()) return "--svg needs a directory";
    } else if (word.size() > 1 && word[0] == '-') {
      return "unknown option " + word;
    } else {
      o.files.push_back(word);
    }
  }
  if (!o.help && o.files.empty()) return "no results file given";
  return {};
}

// "room.__a" and receiver 2 give "room.__a.receiver2.svg".
std::string pictureName(const std::string& path, unsigned receiver) {
  return std::filesystem::path(path).filename().string() + ".receiver" + std::to_string(receiver) +
         ".svg";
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
    if (!ready_) prepare();
    const fs::path temporary = fs::path(directory_) / (name + ".tmp~");
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    written_.emplace_back(temporary, fs::path(directory_) / name);
    if (!out) throw ReportError("cannot write " + temporary.string());
  }

  void commit() {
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
    made_ = fs::create_directories(directory_, ec);
    if (!fs::is_directory(directory_, ec)) {
      throw ReportError("cannot create the directory " + directory_);
    }
    ready_ = true;
  }

  void discard() {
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

}  // namespace

int reportCommand(int argc, char** argv) {
  Options options;
  const std::string usageProblem = parseOptions(argc, argv, options);
  if (options.help) {
    std::fputs(ReportUsage, stdout);
    return 0;
  }
  if (!usageProblem.empty()) {
    std::fprintf(stderr, "veltrox report: %s\n%s", usageProblem.c_str(), ReportUsage);
    return 2;
  }

  std::vector<FileReport> files;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  try {
    std::unique_ptr<PictureSet> pictures;
    if (!options.svgDirectory.empty()) pictures = std::make_unique<PictureSet>(options.svgDirectory);
    for (const std::string& path : options.files) {
      ResultsReader reader(path);
      FileReport file{reader.header(), {}};
      ReceiverBlock block;
      while (reader.next(block)) {
        if (!block.histogram.holdsEnergy()) {
          throw ReportError(path + ": [Microphone_" + std::to_string(block.index) +
                            "] holds no energy in any band: nothing to report");
        }
        file.receivers.push_back(makeReceiverReport(reader.header(), block));
        if (pictures) {
          const std::string title = std::filesystem::path(path).filename().string() +
                                    "   receiver " + std::to_string(block.index);
          pictures->add(pictureName(path, block.index),
                        DecayPlot::svg(title, block, file.receivers.back()));
        }
      }
      if (file.receivers.empty()) throw ReportError(path + ": the file holds no receiver block");
      files.push_back(std::move(file));
    }
    writeReport(text, options.format, files);
    if (pictures) pictures->commit();
  } catch (const ReportError& e) {
    std::fprintf(stderr, "veltrox report: %s\n", e.what());
    return 1;
  }

  std::fwrite(text.str().data(), 1, text.str().size(), stdout);
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace veltrox
