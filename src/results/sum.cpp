#include "results/sum.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <istream>
#include <locale>
#include <memory>

#include "foundation/bounded_line.h"
#include "foundation/diagnostics.h"
#include "foundation/general_number.h"
#include "foundation/number_text.h"
#include "foundation/parameter_file.h"
#include "foundation/replacing_file.h"
#include "foundation/t_string.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A name as the list gives it: quotes dropped, blanks around it dropped, and
// "\" separators of lists made on other systems turned into "/".
std::string listedName(const std::string& text) {
  std::string name;
  for (char c : text) {
    if (c == '"') continue;
#ifdef _WIN32
    name += c;  // Windows opens "\" separators as they are.
#else
    name += c == '\\' ? '/' : c;
#endif
  }
  return trimmed(name);
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

// The header of the next block, or the empty text when the file has no more
// lines.
std::string nextHeader(std::istream& in) {
  std::string line;
  while (readBoundedLine(in, line)) {
    line = trimmed(line);
    if (!line.empty()) return line;
  }
  return {};
}

// The extension replaced, as the output of a sum is named.
std::string withExtension(const std::string& name, const char* extension) {
  TFileName file(name);
  file.setExtension(extension);
  return file.str();
}

// Rows are matched to classes one to one, so every file of a sum must have
// been written with the Time and Precision of the first; and energies traced
// under other energy rules do not add up to anything.
bool sameClasses(const SumContext& context, ParameterFile& file, const std::string& name) {
  if (!file.findParagraph("Parameters")) return false;
  const TraceSettings& settings = context.settings;
  if (file.getNumber("Time", 1.0) != settings.Time ||
      file.getNumber("Precision", 0.001) != settings.Precision) {
    context.diagnostics.fail(
        "%s has another Time or Precision than the first file and is not summed", name.c_str());
    return false;
  }
  if (energyRulesOfResults(file) != settings.EnergyRules) {
    context.diagnostics.fail(
        "%s was traced under other energy rules than the first file and is not summed",
        name.c_str());
    return false;
  }
  return true;
}

void countFile(SumTally& tally, std::uint32_t receiver) {
  if (tally.filesPerReceiver.size() <= receiver) tally.filesPerReceiver.resize(receiver + 1, 0);
  ++tally.filesPerReceiver[receiver];
}

}  // namespace

SumEntry parseSumLine(const std::string& line, const std::string& prefix) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() < 12) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(
        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  SumEntry entry;
  entry.name = prefix + listedName(fields[0]);
  // A missing field repeats the last one given. The name never stands for a
  // number: a file called 3room.__a must not get a delay of 3 ms.
  auto numberAt = [&fields](std::size_t index) {
    if (fields.size() == 1) return 0.0;
    return leadingNumber(fields[std::min(index, fields.size() - 1)].c_str());
  };
  entry.delay = numberAt(1) * 0.001;
  for (std::size_t band = 0; band < entry.gains.size(); ++band)
    entry.gains[band] = static_cast<float>(std::pow(10.0, numberAt(band + 2) / 10.0));
  return entry;
}

SumList readSumList(std::istream& in) {
  SumList list;
  std::string line;
  if (readBoundedLine(in, line)) list.prefix = listedName(line);
  if (readBoundedLine(in, line)) list.output = listedName(line);
  while (readBoundedLine(in, line)) {
    if (trimmed(line).empty()) break;
    if (list.entries.size() == MaxSumFiles) {
      list.truncated = true;
      break;
    }
    list.entries.push_back(parseSumLine(line, list.prefix));
  }
  list.unreadable = in.fail() && !in.eof();
  return list;
}

namespace {

// The first file sets the parameters of the sum and empties the table.
bool startSum(const SumContext& context, ParameterFile& file, const std::string& name,
              SumTally& tally) {
  TraceSettings& settings = context.settings;
  if (!settings.readParameters(file)) return false;
  settings.EnergyRules = energyRulesOfResults(file);
  // Time classes of no width, or of a Time that is no number, cannot be
  // matched row by row.
  if (const std::string unusable = settings.unusableValue(); !unusable.empty()) {
    context.diagnostics.fail("%s: %s, the file is not summed", name.c_str(), unusable.c_str());
    return false;
  }
  context.receivers.clear();
  tally.filesPerReceiver.clear();
  tally.started = true;
  return true;
}

// The statistics paragraph lies before the blocks; a block list that ran
// into the end of the file must not hide it.
void readStatistics(ParameterFile& file, SumTally& tally) {
  file.clear();
  if (file.findParagraph("Statistics")) {
    tally.pyramidsTraced = truncateToInt32(file.getNumber("Pyramids traced", 8.0));
    tally.meanFreePath = file.getNumber("Mean free path", 1.0);
  } else {
    tally.pyramidsTraced = 8;
    tally.meanFreePath = 1.0;
  }
}

}  // namespace

int sumFile(const SumContext& context, ParameterFile& file, const std::string& name, bool first,
            double delay, const BandGains& gains, SumTally& tally) {
  MicrophoneTable& table = context.receivers;
  TraceSettings& settings = context.settings;
  if (table.count() == 0) first = true;
  if (first) {
    if (!startSum(context, file, name, tally)) return 0;
  } else if (!sameClasses(context, file, name)) {
    return 0;
  }

  std::uint32_t k = 1;
  const bool labelled = labelledLayout(settings.Format);
  if (file.findParagraph("Microphone_1")) {
    for (;;) {
      if (first) {
        std::unique_ptr<Microphone> microphone;
        try {
          microphone = std::make_unique<Microphone>(settings.Time, settings.Precision);
        } catch (const std::bad_alloc&) {
          context.diagnostics.fatalf("Can't allocate impulse response data");
        }
        loadBlock(*microphone, file, delay, gains, labelled);
        table.set(std::move(microphone), k);
      } else {
        Microphone* microphone = table.at(k);
        if (!microphone) {
          if (k == 1) return 0;
          break;
        }
        addBlock(*microphone, file, delay, gains, labelled);
      }
      countFile(tally, k);
      const std::string header = nextHeader(file);
      ++k;
      if (equalsIgnoringCase(header, "[End]")) break;
      // A file cut between two blocks (a run killed, a disk full) lacks its
      // [End]; summed, it would look complete with receivers missing.
      if (header.empty()) context.diagnostics.fatalf("Unexpected End of File");
    }
  }

  readStatistics(file, tally);
  ++tally.filesSummed;
  return static_cast<int>(k);
}

int writeSum(const SumContext& context, const std::string& outputName, SumTally& tally) {
  TraceSettings& settings = context.settings;
  MicrophoneTable& table = context.receivers;
  Diagnostics& diagnostics = context.diagnostics;
  // The lateral quotients were added once per file: their mean is the sum's.
  for (std::uint32_t i = 0; i < tally.filesPerReceiver.size(); ++i) {
    const std::uint32_t files = tally.filesPerReceiver[i];
    Microphone* microphone = table.at(i);
    if (!microphone || files < 2) continue;
    const float divisor = static_cast<float>(files);
    for (int band = 0; band < 10; ++band) {
      microphone->lfcSum[band] /= divisor;
      microphone->leSum[band] /= divisor;
      microphone->lfSum[band] /= divisor;
    }
  }
  const std::string name = withExtension(outputName, "___");
  settings.setModelFile(name.c_str());
  // Written aside and renamed into place: a link at the name is replaced,
  // never written through, and a failed write leaves an earlier sum whole.
  ReplacingFile file(name);
  if (!file.isOpen()) return diagnostics.fail("Can't create %s", name.c_str());
  std::ostream& out = file.stream();
  settings.writeVersion(out);
  char number[GeneralNumberSize];
  out << "[Statistics]\n"
      << "Pyramids traced = " << tally.pyramidsTraced << '\n'
      << "Mean free path  = ";
  out.write(number, printGeneral(number, tally.meanFreePath) - number);
  out << "\n\n";
  writeMicrophones(out, table, settings,
                   BlockWriting{labelledLayout(settings.Format), &diagnostics, context.pump});
  switch (file.commit()) {
    case ReplacingFile::Outcome::Done:
      return 1;
    case ReplacingFile::Outcome::CannotWrite:
      return diagnostics.fail("Can't write to %s", name.c_str());
    default:
      return diagnostics.fail("Can't create %s", name.c_str());
  }
}

int sumResults(const SumContext& context, const char* listFile) {
  Diagnostics& diagnostics = context.diagnostics;
  // An empty name would open the parameter file, the first name ever given.
  // A list that cannot be read leaves nothing done, and the call says so.
  if (!listFile || !*listFile) return diagnostics.fail("Can't find file %s", "");
  SumList list;
  {
    ParameterFile file(listFile, diagnostics);
    if (!file.is_open()) return 0;  // "Can't find file" has been shown
    file.imbue(std::locale::classic());
    list = readSumList(file);
  }
  if (list.unreadable)
    return diagnostics.fail("A line of %s is longer than %zu bytes: it is no list of results files",
                            listFile, MaxLineBytes);
  context.settings.setModelFile(list.output.c_str());
  if (list.truncated)
    diagnostics.warnNow("Only the first %zu files of %s are summed", MaxSumFiles, listFile);

  SumTally tally;
  for (const SumEntry& entry : list.entries) {
    ParameterFile file(entry.name, diagnostics);
    if (!file.good()) continue;
    file.imbue(std::locale::classic());
    sumFile(context, file, entry.name, !tally.started, entry.delay, entry.gains, tally);
  }
  // A single file is written too, with its delay and gains applied: the user
  // asked for the output file. An output that cannot be written fails the
  // call, as a results file of a trace does.
  if (tally.filesSummed > 0) return writeSum(context, list.output, tally);
  // Nothing could be summed: that is no success either.
  return diagnostics.fail("No results file of %s could be summed", listFile);
}

}  // namespace veltrox
