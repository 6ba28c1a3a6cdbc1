#include "analysis/results_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "foundation/bounded_line.h"
#include "foundation/parameter_file.h"

namespace veltrox {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads one number at the start of s (after blanks), in the classic notation
// whatever the locale; advances s past it.
std::optional<double> takeNumber(std::string_view& s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc()) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  if (!s.empty() && !isBlank(s.front())) return std::nullopt;  // "1.5x"
  return value;
}

// Exactly `count` numbers and nothing else on the text.
bool takeNumbers(std::string_view s, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<double> v = takeNumber(s);
    if (!v || !std::isfinite(*v)) return false;
    out[i] = *v;
  }
  return trim(s).empty();
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

bool isReceiverHeader(std::string_view line) {
  return startsWithNoCase(line, "[Microphone_");
}
bool isEndLine(std::string_view line) {
  return startsWithNoCase(trim(line), "[End]");
}

// "[Name]" → "Name"; empty when the line is no paragraph header.
std::string headerName(std::string_view line) {
  if (line.empty() || line.front() != '[') return {};
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(1, close - 1));
}

}  // namespace

ResultsReader::ResultsReader(const std::string& path, Diagnostics& diagnostics)
    : diagnostics_(diagnostics) {
  header_.path = path;
  in_.open(path, std::ios::binary);
  if (!in_) throw ReportError(path + ": cannot open the file");
  readHeader();
}

bool ResultsReader::readLine(std::string& line) {
  if (!readBoundedLine(in_, line)) return false;
  ++line_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void ResultsReader::fail(const std::string& what) const {
  throw ReportError(header_.path + ", line " + std::to_string(line_) + ": " + what);
}

std::string ResultsReader::blockName() const {
  return "[Microphone_" + std::to_string(blockIndex_) + "]";
}

void ResultsReader::readHeader() {
  // A first pass over the paragraphs before the receivers tells what the
  // file is; the key/value lines are then read through ParameterFile, asked
  // only for paragraphs that are there, so that it shows no box.
  std::string line;
  bool seenHeader = false;
  bool parameters = false;
  bool model = false;
  std::size_t sources = 0;
  while (readLine(line)) {
    if (line.empty() && !seenHeader) continue;
    const std::string name = headerName(line);
    if (!seenHeader && name.empty()) {
      throw ReportError(header_.path +
                        ": not a results file (it does not begin with a [paragraph])");
    }
    if (name.empty()) continue;
    seenHeader = true;
    if (isReceiverHeader(line) || isEndLine(line)) {
      pending_ = line;
      break;
    }
    parameters = parameters || equalNoCase(name, "Parameters");
    model = model || equalNoCase(name, "Model");
    if (equalNoCase(name, "Source")) ++sources;
  }
  if (!seenHeader) {
    throw ReportError(header_.path + ": not a results file (empty or unreadable)");
  }
  if (!parameters) {
    throw ReportError(header_.path + ": not a results file (no [Parameters] paragraph)");
  }
  if (pending_.empty()) {
    throw ReportError(header_.path +
                      ": the file ends before its receiver blocks (no [Microphone_1] or [End])");
  }

  {
    ParameterFile file(header_.path, diagnostics_);
    file.findParagraph("Parameters");
    header_.time = file.getNumber("Time", 1.0);
    header_.precision = file.getNumber("Precision", 0.001);
    header_.format = static_cast<float>(file.getNumber("Format", 1.0));
  }
  if (!(header_.precision > 0) || !(header_.time >= 0)) {
    throw ReportError(header_.path + ": [Parameters] gives no usable Time and Precision");
  }
  // The receivers' histograms are sized this way when they are made.
  const double classes = std::floor(header_.time / header_.precision + 0.5);
  header_.classCount = static_cast<std::size_t>(std::min(classes, 60000.0)) + 1;

  if (model) {
    ParameterFile file(header_.path, diagnostics_);
    file.findParagraph("Model");
    header_.model = file.getText("Name", "");
  }
  if (sources > 0) readSourcePowers(sources);
}

void ResultsReader::readSourcePowers(std::size_t sources) {
  // The table of a ParameterFile holds the first [Source] only; the others
  // are read on from the stream, which findParagraph leaves at the first
  // source's first line.
  ParameterFile file(header_.path, diagnostics_);
  file.findParagraph("Source");
  struct Lines {
    std::string power, name, position, direction;
  };
  std::vector<Lines> found{{file.getText("Power", ""), file.getText("Name", ""),
                            file.getText("Position", ""), file.getText("Direction", "")}};
  std::string line;
  bool first = true;
  while (found.size() <= sources && readBoundedLine(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string name = headerName(line);
    if (!name.empty()) {
      if (!equalNoCase(name, "Source")) break;
      first = false;
      found.emplace_back();
      continue;
    }
    const std::size_t eq = line.find('=');
    if (first || eq == std::string::npos) continue;
    const std::string_view key = trim(std::string_view(line).substr(0, eq));
    const std::string value(std::string_view(line).substr(eq + 1));
    if (key == "Power") found.back().power = value;
    if (key == "Name") found.back().name = std::string(trim(value));
    if (key == "Position") found.back().position = value;
    if (key == "Direction") found.back().direction = value;
  }
  for (const Lines& lines : found) {
    double levels[OctaveBandCount];
    if (!takeNumbers(lines.power, levels, OctaveBandCount)) {
      throw ReportError(header_.path + ": a [Source] paragraph has no Power line of ten levels");
    }
    BandValues& power = header_.sourcePowers.emplace_back();
    for (int b = 0; b < OctaveBandCount; ++b) {
      // -999.9 is how a power that is not positive is written.
      power[static_cast<std::size_t>(b)] =
          levels[b] <= -999.0 ? 0.0 : std::pow(10.0, levels[b] / 10.0);
    }
    // The placement only labels the pictures: a line that does not read is
    // left out rather than failing the report.
    SourcePlacement& placement = header_.sources.emplace_back();
    placement.name = std::string(trim(lines.name));
    std::array<double, 3> point{};
    if (takeNumbers(lines.position, point.data(), 3)) placement.position = point;
    if (takeNumbers(lines.direction, point.data(), 3)) placement.direction = point;
  }
}

bool ResultsReader::next(ReceiverBlock& block) {
  if (ended_) return false;
  if (isEndLine(pending_)) {
    ended_ = true;
    return false;
  }
  // pending_ is "[Microphone_n]"; the number names the block in messages.
  std::string_view digits = std::string_view(pending_).substr(std::strlen("[Microphone_"));
  unsigned index = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), index);
  blockIndex_ = index;
  block = ReceiverBlock{};
  block.index = index;
  block.histogram.precision = header_.precision;
  // The layout is told by the block itself: Format is written with one
  // decimal, so a file of Format 1.19 says 1.2 but holds unlabelled blocks.
  std::string first;
  if (!readLine(first)) fail("the file ends inside " + blockName());
  block.labelled = first.find('=') != std::string::npos;
  if (block.labelled)
    readLabelled(block, first);
  else
    readUnlabelled(block, first);
  readClasses(block);

  // An empty line follows the block, then the next block's header or [End].
  std::string line;
  while (readLine(line)) {
    if (trim(line).empty()) continue;
    if (isReceiverHeader(line) || isEndLine(line)) {
      pending_ = line;
      return true;
    }
    fail(blockName() + " has more impulse response lines than Time / Precision give (" +
         std::to_string(header_.classCount) + ")");
  }
  throw ReportError(header_.path + ": the file ends without its [End] line (cut short?)");
}

void ResultsReader::readLabelled(ReceiverBlock& block, std::string line) {
  bool position = false;
  bool direct = false;
  for (bool first = true;; first = false) {
    if (!first && !readLine(line)) {
      fail("the file ends inside " + blockName() + " before its impulse response");
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      fail(blockName() + ": expected a \"key = value\" line before the impulse response");
    }
    const std::string_view key = trim(std::string_view(line).substr(0, eq));
    const std::string_view value = std::string_view(line).substr(eq + 1);
    double v[OctaveBandCount];
    auto spectrum = [&](std::optional<BandValues>& into) {
      if (!takeNumbers(value, v, OctaveBandCount))
        fail(blockName() + ": " + std::string(key) + " needs ten numbers");
      into.emplace();
      std::copy(v, v + OctaveBandCount, into->begin());
    };
    if (key == "Position") {
      if (!takeNumbers(value, v, 6)) fail(blockName() + ": Position needs six numbers");
      std::copy(v, v + 3, block.position.begin());
      std::copy(v + 3, v + 6, block.axis.begin());
      position = true;
    } else if (key == "Direct Wave") {
      std::string_view s = value;
      const std::optional<double> t = takeNumber(s);
      if (!t || !std::isfinite(*t)) fail(blockName() + ": Direct Wave needs a time");
      block.histogram.directTime = *t;
      direct = true;
    } else if (key == "LFC") {
      spectrum(block.lfc);
    } else if (key == "LE") {
      spectrum(block.le);
    } else if (key == "LF") {
      spectrum(block.lf);
    } else if (key == "Impulse response") {
      break;
    }
  }
  if (!position) fail(blockName() + " has no Position line");
  if (!direct) fail(blockName() + " has no Direct Wave line");
}

void ResultsReader::readUnlabelled(ReceiverBlock& block, std::string line) {
  double v[OctaveBandCount];
  if (!takeNumbers(line, v, 6))
    fail(blockName() + ": expected the position and axis (six numbers)");
  std::copy(v, v + 3, block.position.begin());
  std::copy(v + 3, v + 6, block.axis.begin());
  if (!readLine(line)) fail("the file ends inside " + blockName());
  if (!takeNumbers(line, v, OctaveBandCount))
    fail(blockName() + ": expected the LFC (ten numbers)");
  block.lfc.emplace();
  std::copy(v, v + OctaveBandCount, block.lfc->begin());
  if (!readLine(line)) fail("the file ends inside " + blockName());
  if (!takeNumbers(line, v, 1)) fail(blockName() + ": expected the direct wave time");
  block.histogram.directTime = v[0];
}

void ResultsReader::readClasses(ReceiverBlock& block) {
  std::vector<BandValues>& classes = block.histogram.classes;
  classes.resize(header_.classCount);
  std::string line;
  for (std::size_t k = 0; k < header_.classCount; ++k) {
    const bool read = readLine(line);
    if (!read || trim(line).empty() || line.front() == '[') {
      if (read) --line_;  // the message names the last class line
      fail(blockName() + " is cut short: " + std::to_string(k) + " of " +
           std::to_string(header_.classCount) + " impulse response lines");
    }
    if (!takeNumbers(line, classes[k].data(), OctaveBandCount)) {
      fail(blockName() + ": an impulse response line needs ten numbers");
    }
    for (double e : classes[k]) {
      if (e < 0) fail(blockName() + ": negative energy in the impulse response");
    }
  }
}

}  // namespace veltrox
