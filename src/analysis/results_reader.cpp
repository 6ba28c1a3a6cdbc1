#include "analysis/results_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

namespace veltrox {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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

// The value of a key line such as "Time           = 1 s": its leading number.
std::optional<double> leadingNumber(const std::string& text) {
  std::string_view s = text;
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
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

bool isReceiverHeader(std::string_view line) { return startsWithNoCase(line, "[Microphone_"); }
bool isEndLine(std::string_view line) { return startsWithNoCase(trim(line), "[End]"); }

// "[Name]" → "Name"; empty when the line is no paragraph header.
std::string headerName(std::string_view line) {
  if (line.empty() || line.front() != '[') return {};
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(1, close - 1));
}

using KeyValues = std::map<std::string, std::string>;

}  // namespace

ResultsReader::ResultsReader(const std::string& path) {
  header_.path = path;
  in_.open(path, std::ios::binary);
  if (!in_) throw ReportError(path + ": cannot open the file");
  readHeader();
}

bool ResultsReader::readLine(std::string& line) {
  if (!std::getline(in_, line)) return false;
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
  std::string line;
  std::string section;
  bool seenHeader = false;
  bool inKeys = false;
  std::map<std::string, KeyValues> sections;
  KeyValues* source = nullptr;
  while (readLine(line)) {
    if (line.empty() && !seenHeader) continue;
    const std::string name = headerName(line);
    if (!seenHeader && name.empty()) {
      throw ReportError(header_.path + ": not a results file (it does not begin with a [paragraph])");
    }
    if (!name.empty()) {
      seenHeader = true;
      if (isReceiverHeader(line) || isEndLine(line)) {
        pending_ = line;
        break;
      }
      section = name;
      inKeys = true;
      source = nullptr;
      if (section == "Source") {
        header_.sourcePowers.push_back(BandValues{});
        source = &sections["Source#" + std::to_string(header_.sourcePowers.size())];
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      inKeys = false;  // a paragraph ends at its first line without "="
      continue;
    }
    if (!inKeys) continue;
    KeyValues& kv = source ? *source : sections[section];
    const std::string key(trim(std::string_view(line).substr(0, eq)));
    kv.emplace(key, std::string(trim(std::string_view(line).substr(eq + 1))));
  }
  if (!sections.count("Parameters")) {
    throw ReportError(header_.path + ": not a results file (no [Parameters] paragraph)");
  }
  if (pending_.empty()) {
    throw ReportError(header_.path +
                      ": the file ends before its receiver blocks (no [Microphone_1] or [End])");
  }

  const KeyValues& parameters = sections["Parameters"];
  auto number = [&](const char* key, double fallback) {
    const auto it = parameters.find(key);
    if (it == parameters.end()) return fallback;
    return leadingNumber(it->second).value_or(0.0);
  };
  header_.time = number("Time", 1.0);
  header_.precision = number("Precision", 0.001);
  header_.format = static_cast<float>(number("Format", 1.0));
  if (!(header_.precision > 0) || !(header_.time >= 0)) {
    throw ReportError(header_.path + ": [Parameters] gives no usable Time and Precision");
  }
  // The receivers' histograms are sized this way when they are made.
  const double classes = std::floor(header_.time / header_.precision + 0.5);
  header_.classCount = static_cast<std::size_t>(std::min(classes, 60000.0)) + 1;

  if (const auto it = sections.find("Model"); it != sections.end()) {
    if (const auto n = it->second.find("Name"); n != it->second.end()) header_.model = n->second;
  }
  for (std::size_t i = 0; i < header_.sourcePowers.size(); ++i) {
    const KeyValues& kv = sections["Source#" + std::to_string(i + 1)];
    const auto it = kv.find("Power");
    double levels[OctaveBandCount];
    if (it == kv.end() || !takeNumbers(it->second, levels, OctaveBandCount)) {
      throw ReportError(header_.path + ": a [Source] paragraph has no Power line of ten levels");
    }
    for (int b = 0; b < OctaveBandCount; ++b) {
      // -999.9 is how a power that is not positive is written.
      header_.sourcePowers[i][static_cast<std::size_t>(b)] =
          levels[b] <= -999.0 ? 0.0 : std::pow(10.0, levels[b] / 10.0);
    }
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
  if (header_.labelled()) readLabelled(block); else readUnlabelled(block);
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

void ResultsReader::readLabelled(ReceiverBlock& block) {
  std::string line;
  bool position = false;
  bool direct = false;
  while (true) {
    if (!readLine(line)) fail("the file ends inside " + blockName() + " before its impulse response");
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      fail(blockName() + ": expected a \"key = value\" line before the impulse response");
    }
    const std::string_view key = trim(std::string_view(line).substr(0, eq));
    const std::string_view value = std::string_view(line).substr(eq + 1);
    double v[OctaveBandCount];
    auto spectrum = [&](std::optional<BandValues>& into) {
      if (!takeNumbers(value, v, OctaveBandCount)) fail(blockName() + ": " + std::string(key) +
                                                        " needs ten numbers");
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

void ResultsReader::readUnlabelled(ReceiverBlock& block) {
  std::string line;
  double v[OctaveBandCount];
  if (!readLine(line)) fail("the file ends inside " + blockName());
  if (!takeNumbers(line, v, 6)) fail(blockName() + ": expected the position and axis (six numbers)");
  std::copy(v, v + 3, block.position.begin());
  std::copy(v + 3, v + 6, block.axis.begin());
  if (!readLine(line)) fail("the file ends inside " + blockName());
  if (!takeNumbers(line, v, OctaveBandCount)) fail(blockName() + ": expected the LFC (ten numbers)");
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
