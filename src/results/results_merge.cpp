#include "results/results_merge.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>

#include "foundation/number_range.h"
#include "foundation/replacing_file.h"
#include "results/receiver_part.h"
#include "results/results_writer.h"

namespace veltrox {

namespace {

struct Block {
  std::uint32_t receiver = 0;
  // From its "[Microphone_i]" line to the empty line that ends it.
  std::vector<std::string> lines;
};

// One part as read: the lines up to its first receiver block, the blocks,
// and what it says of itself.
struct Part {
  std::string name;
  std::vector<std::string> head;
  std::vector<Block> blocks;
  ReceiverPart receivers;
  // The lines of the head that every part of one run has alike.
  std::vector<std::string> run;
  std::string processingTime;
  std::string author;
};

bool isHeader(const std::string& line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::string keyOf(const std::string& line) {
  const std::size_t equals = line.find('=');
  std::string key = line.substr(0, equals);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

std::string valueOf(const std::string& line) {
  const std::size_t equals = line.find("= ");
  return equals == std::string::npos ? std::string() : line.substr(equals + 2);
}

// The line with its value replaced, the key and its padding kept.
std::string withValue(const std::string& line, const std::string& value) {
  const std::size_t equals = line.find("= ");
  return equals == std::string::npos ? line : line.substr(0, equals + 2) + value;
}

// The lines of a part that change from one run, or one part, to the next:
// the file's name, revision and clock, the part's own paragraph, its count
// of receivers and the time it took.
bool ownLine(const std::string& paragraph, const std::string& line) {
  if (paragraph == "[Part]") return true;
  if (isHeader(line) || line.empty()) return false;
  const std::string key = keyOf(line);
  if (paragraph == "[File]") return key != "Author";
  if (paragraph == "[Model]") return key == "Microphones";
  if (paragraph == "[Statistics]") return key == "Processing time";
  return false;
}

std::optional<std::uint32_t> blockNumber(const std::string& line) {
  static const std::string Head = "[Microphone_";
  if (line.rfind(Head, 0) != 0 || line.back() != ']') return std::nullopt;
  const std::string digits = line.substr(Head.size(), line.size() - Head.size() - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 9)
    return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(digits));
}

std::string groupProblem(const std::string& name, const Part& part, std::uint32_t microphones);

// What a part's head says of its receivers: the group its [Part] paragraph
// declares, and the count of its [Model] paragraph.
struct PartCounts {
  std::optional<std::uint32_t> microphones;
  std::optional<ReceiverPart> declared;
};

// Takes a line of the part's head, in the paragraph that holds it; the empty
// text, or what is wrong with it.
std::string takeHeadLine(const std::string& name, const std::string& paragraph,
                         const std::string& line, Part& part, PartCounts& counts) {
  part.head.push_back(line);
  if (!ownLine(paragraph, line)) part.run.push_back(line);
  const std::string key = keyOf(line);
  if (paragraph == "[Part]" && key == "Receivers") {
    counts.declared = parsePartValue(valueOf(line));
    if (!counts.declared) return name + " has a [Part] paragraph that names no receivers: " + line;
  } else if (paragraph == "[Model]" && key == "Microphones") {
    counts.microphones =
        static_cast<std::uint32_t>(std::strtoul(valueOf(line).c_str(), nullptr, 10));
  } else if (paragraph == "[Statistics]" && key == "Processing time") {
    part.processingTime = valueOf(line);
  } else if (paragraph == "[File]" && key == "Author") {
    part.author = valueOf(line);
  }
  return {};
}

// Reads a part; the empty text, or what is wrong with it.
std::string readPart(const std::string& name, Part& part) {
  part.name = name;
  std::ifstream in(name, std::ios::binary);
  std::error_code error;
  if (!in || std::filesystem::is_directory(name, error)) return "Can't read " + name;
  std::string line;
  std::string paragraph;
  bool ended = false;
  PartCounts counts;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[End]") {
      ended = true;
      break;
    }
    if (const auto receiver = blockNumber(line)) {
      part.blocks.push_back({*receiver, {}});
      paragraph = line;
    } else if (isHeader(line)) {
      if (!part.blocks.empty()) return name + " has the paragraph " + line + " among its receivers";
      paragraph = line;
    }
    if (!part.blocks.empty()) {
      part.blocks.back().lines.push_back(line);
      continue;
    }
    if (std::string problem = takeHeadLine(name, paragraph, line, part, counts); !problem.empty())
      return problem;
  }
  if (!ended) return name + " ends before its [End] line: it is not a complete results file";
  if (!counts.microphones) return name + " is not a results file (it has no [Model] paragraph)";
  const std::uint32_t microphones = *counts.microphones;
  // A whole file is the group of all its receivers.
  part.receivers = counts.declared ? *counts.declared : ReceiverPart{{1, microphones}, microphones};
  return groupProblem(name, part, microphones);
}

// Whether the part holds the blocks of its group, each once and in order;
// the empty text, or what is wrong.
std::string groupProblem(const std::string& name, const Part& part, std::uint32_t microphones) {
  if (part.receivers.of == 0) return name + " holds no receivers";
  if (microphones != part.receivers.receivers.size())
    return name + " holds " + std::to_string(microphones) + " receivers, not its group " +
           part.receivers.receivers.text();
  std::uint32_t expected = part.receivers.receivers.first;
  for (const Block& block : part.blocks) {
    if (block.receiver != expected)
      return name + " holds the block of receiver " + std::to_string(block.receiver) +
             " where its group " + part.receivers.receivers.text() + " has receiver " +
             std::to_string(expected);
    ++expected;
  }
  if (expected != part.receivers.receivers.last + 1)
    return name + " lacks receivers " +
           NumberRange{expected, part.receivers.receivers.last}.text() + " of its group";
  return {};
}

// The first line in which b's run differs from a's.
std::string difference(const Part& a, const Part& b) {
  const std::size_t n = std::min(a.run.size(), b.run.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a.run[i] != b.run[i])
      return b.name + " is not a part of the run of " + a.name + ": \"" + b.run[i] + "\" where " +
             a.name + " has \"" + a.run[i] + "\"";
  if (a.run.size() != b.run.size())
    return b.name + " is not a part of the run of " + a.name + ": their headers differ in length";
  if (a.receivers.of != b.receivers.of)
    return b.name + " comes from a model of " + std::to_string(b.receivers.of) + " receivers, " +
           a.name + " from one of " + std::to_string(a.receivers.of);
  return {};
}

// The longest of the parts' processing times ("HH:MM:SS", the hours widening
// past 99): the time the source took with its groups traced side by side.
std::string longestTime(const std::vector<Part>& parts) {
  std::string longest = parts.front().processingTime;
  for (const Part& p : parts) {
    const std::string& t = p.processingTime;
    if (t.size() > longest.size() || (t.size() == longest.size() && t > longest)) longest = t;
  }
  return longest;
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  return when;
}

// The merged file's text: the first part's head with this file's [File]
// paragraph, without [Part], then every block in receiver order.
std::string mergedText(const std::string& outName, std::uint16_t revision,
                       const std::vector<Part>& parts, const std::vector<const Block*>& blocks) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  const Part& first = parts.front();
  const std::string time = longestTime(parts);
  std::string paragraph;
  for (const std::string& line : first.head) {
    if (isHeader(line)) {
      paragraph = line;
      if (line == "[File]") writeFileSection(out, outName, revision, first.author, localNow());
    }
    if (paragraph == "[File]" || paragraph == "[Part]") continue;
    const std::string key = keyOf(line);
    if (paragraph == "[Model]" && key == "Microphones")
      out << withValue(line, std::to_string(first.receivers.of)) << '\n';
    else if (paragraph == "[Statistics]" && key == "Processing time")
      out << withValue(line, time) << '\n';
    else
      out << line << '\n';
  }
  for (const Block* block : blocks)
    for (const std::string& line : block->lines) out << line << '\n';
  out << "[End]\n";
  return out.str();
}

// Writes the text in place of `name`, as a run writes a results file: the
// file appears only complete, and a previous one becomes its backup.
std::string writeInPlace(const std::string& name, const std::string& text) {
  ReplacingFile file(name);
  if (!file.isOpen()) return "Can't create " + name;
  file.stream() << text;
  const std::string backup = backupName(name);
  switch (file.commit(backup)) {
    case ReplacingFile::Outcome::Done:
      return {};
    case ReplacingFile::Outcome::CannotWrite:
      return "Can't write to " + name;
    case ReplacingFile::Outcome::CannotCreate:
      return "Can't create " + name;
    case ReplacingFile::Outcome::CannotBackUp:
      return "Can't move " + name + " to " + backup + ": the merged file is in " +
             file.temporaryName();
  }
  return {};
}

}  // namespace

std::string mergeResults(const std::string& outName, const std::vector<std::string>& partNames,
                         Diagnostics& diagnostics) {
  if (partNames.empty()) return "No part to merge";
  std::vector<Part> parts(partNames.size());
  for (std::size_t i = 0; i < partNames.size(); ++i) {
    if (std::string refusal = readPart(partNames[i], parts[i]); !refusal.empty()) return refusal;
    if (i > 0)
      if (std::string refusal = difference(parts[0], parts[i]); !refusal.empty()) return refusal;
  }
  // Each part's blocks lie within 1..total (readPart and difference saw to
  // it); here each receiver must come from exactly one part.
  const std::uint32_t total = parts[0].receivers.of;
  std::vector<const Block*> blocks(total, nullptr);
  std::vector<const Part*> holders(total, nullptr);
  for (const Part& part : parts) {
    for (const Block& block : part.blocks) {
      const std::uint32_t i = block.receiver - 1;
      if (holders[i])
        return "Receiver " + std::to_string(block.receiver) + " is in both " + holders[i]->name +
               " and " + part.name;
      blocks[i] = &block;
      holders[i] = &part;
    }
  }
  for (std::uint32_t i = 0; i < total; ++i) {
    if (blocks[i]) continue;
    std::uint32_t last = i;
    while (last + 1 < total && !blocks[last + 1]) ++last;
    const NumberRange missing{i + 1, last + 1};
    return (missing.size() == 1 ? "Receiver " : "Receivers ") + missing.text() + " of " +
           std::to_string(total) + (missing.size() == 1 ? " is" : " are") + " in no part";
  }
  std::error_code error;
  const std::uint16_t revision =
      std::filesystem::is_regular_file(outName, error) ? nextRevision(outName, diagnostics) : 1;
  return writeInPlace(outName, mergedText(outName, revision, parts, blocks));
}

}  // namespace veltrox
