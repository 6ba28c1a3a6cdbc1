#include "analysis/report_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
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

struct Picture {
  std::string name;
  std::string content;
};

// "room.__a" and receiver 2 give "room.__a.receiver2.svg".
std::string pictureName(const std::string& path, unsigned receiver) {
  return std::filesystem::path(path).filename().string() + ".receiver" + std::to_string(receiver) +
         ".svg";
}

// Writes every picture or none: each goes to a temporary name first and is
// renamed only when all were written.
bool writePictures(const std::string& directory, const std::vector<Picture>& pictures,
                   std::string& problem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (!fs::is_directory(directory)) {
    problem = "cannot create the directory " + directory;
    return false;
  }
  std::vector<fs::path> written;
  auto removeWritten = [&] {
    for (const fs::path& p : written) fs::remove(p, ec);
  };
  for (const Picture& p : pictures) {
    const fs::path temporary = fs::path(directory) / (p.name + ".part~");
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << p.content;
    out.close();
    written.push_back(temporary);
    if (!out) {
      problem = "cannot write " + temporary.string();
      removeWritten();
      return false;
    }
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const fs::path final = fs::path(directory) / pictures[i].name;
    fs::rename(written[i], final, ec);
    if (ec) {
      problem = "cannot write " + final.string();
      removeWritten();
      return false;
    }
  }
  return true;
}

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
  std::vector<Picture> pictures;
  try {
    std::set<std::string> names;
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
        if (!options.svgDirectory.empty()) {
          Picture p{pictureName(path, block.index), {}};
          if (!names.insert(p.name).second) {
            throw ReportError(path + ": its picture " + p.name +
                              " would replace another's (two results files of one name)");
          }
          const std::string title = std::filesystem::path(path).filename().string() +
                                    "   receiver " + std::to_string(block.index);
          p.content = DecayPlot::svg(title, block, file.receivers.back());
          pictures.push_back(std::move(p));
        }
      }
      if (file.receivers.empty()) throw ReportError(path + ": the file holds no receiver block");
      files.push_back(std::move(file));
    }
  } catch (const ReportError& e) {
    std::fprintf(stderr, "veltrox report: %s\n", e.what());
    return 1;
  }

  std::ostringstream text;
  text.imbue(std::locale::classic());
  writeReport(text, options.format, files);

  std::string problem;
  if (!options.svgDirectory.empty() && !writePictures(options.svgDirectory, pictures, problem)) {
    std::fprintf(stderr, "veltrox report: %s\n", problem.c_str());
    return 1;
  }
  std::fwrite(text.str().data(), 1, text.str().size(), stdout);
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace veltrox
