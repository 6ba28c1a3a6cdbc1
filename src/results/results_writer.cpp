#include "results/results_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

#include "foundation/diagnostics.h"
#include "foundation/general_number.h"
#include "foundation/parameter_file.h"
#include "foundation/replacing_file.h"
#include "foundation/t_string.h"
#include "foundation/text_sort.h"
#include "results/microphone_table.h"
#include "results/receiver_block.h"
#include "results/results_file_name.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

std::string withoutDirectory(const std::string& path) {
  return TFileName(path).fileName();
}

std::string general(double value) {
  char text[GeneralNumberSize];
  return std::string(text, printGeneral(text, value));
}

void line(std::ostream& out, const std::string& text) {
  out << text << '\n';
}

std::string timeText(const std::tm& when, const char* format) {
  // The month is always English, whatever the user's locale.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::put_time(&when, format);
  return text.str();
}

// A previous results file: a folder standing in its place is none (its
// creation fails below with its own message).
bool readable(const std::string& name) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return false;
  std::ifstream probe(name);
  return probe.good();
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  return when;
}

}  // namespace

std::uint16_t nextRevision(const std::string& resultsName, Diagnostics& diagnostics) {
  ParameterFile previous(resultsName, diagnostics);
  double revision = 0.0;
  if (previous.findParagraph("File")) revision = previous.getNumber("Revision", 0.0) + 1.0;
  // A revision that is no number, or out of range, starts the count again.
  if (!(revision >= 1.0 && revision < 65536.0)) return 1;
  return static_cast<std::uint16_t>(revision);
}

int writeResults(const ResultsContext& context, std::uint16_t sourceIndex,
                 const RunStatistics& statistics, const ResultsRoom& room) {
  const TraceSettings& settings = context.settings;
  Diagnostics& diagnostics = context.diagnostics;
  std::string name = resultsFileName(settings, sourceIndex);
  if (room.receiverPart) name = receiverPartFileName(name, room.receiverPart->receivers);
  if (room.setStatus) room.setStatus("Writing " + withoutDirectory(name));

  std::uint16_t revision = 1;
  if (readable(name)) revision = nextRevision(name, diagnostics);

  int written = 0;
  ReplacingFile file(name);
  if (!file.isOpen()) {
    diagnostics.fail("Can't create %s", name.c_str());
  } else {
    std::ostream& out = file.stream();
    const MicrophoneTable& table = context.receivers;
    std::uint32_t microphones = table.count();
    if (microphones > 0 && table.at(0)) --microphones;
    settings.writeVersion(out);
    writeFileSection(out, name, revision, settings.Author, localNow());
    if (room.receiverPart) writePartSection(out, *room.receiverPart);
    writeModelSection(out, settings.ModelFile.str(), microphones, room);
    writeSourceSections(out, room, sourceIndex, settings.SaveAll != 0);
    writeStatisticsSection(out, statistics);
    writeMicrophones(out, table, settings,
                     BlockWriting{labelledLayout(settings.Format), &diagnostics, context.pump});
    // The previous file becomes the backup only once the new one is whole
    // on the disk.
    const std::string backup = backupName(name);
    switch (file.commit(backup)) {
      case ReplacingFile::Outcome::Done:
        written = 1;
        break;
      case ReplacingFile::Outcome::CannotWrite:
        diagnostics.fail("Can't write to %s", name.c_str());
        break;
      case ReplacingFile::Outcome::CannotCreate:
        diagnostics.fail("Can't create %s", name.c_str());
        break;
      case ReplacingFile::Outcome::CannotBackUp:
        diagnostics.fail("Can't move %s to %s: the new results are in %s", name.c_str(),
                         backup.c_str(), file.temporaryName().c_str());
        break;
    }
  }

  if (settings.HitLevel >= 0) {
    if (room.setStatus) room.setStatus("Sorting hits ...");
    sortTextFile(hitFileName(settings, sourceIndex), diagnostics);
  }
  return written;
}

std::string backupName(const std::string& resultsName) {
  TFileName name(resultsName);
  // One file for every source: MODEL.bak. A file per source keeps its own
  // backup, MODEL.__a.bak; replacing the first letter of the tag instead
  // would give source 36 (tag "_ak") the one-file backup's name.
  if (std::string(name.extension()) == "___") {
    name.setExtension("bak");
    return name.str();
  }
  return resultsName + ".bak";
}

void writeFileSection(std::ostream& out, const std::string& resultsName, std::uint16_t revision,
                      const std::string& author, const std::tm& when) {
  line(out, "[File]");
  line(out, "Name     = " + withoutDirectory(resultsName));
  line(out, "Revision = " + std::to_string(revision));
  line(out, "Author   = " + author);
  line(out, "Date     = " + timeText(when, "%b %d %Y"));
  line(out, "Time     = " + timeText(when, "%H:%M:%S"));
  line(out, "");
}

void writeModelSection(std::ostream& out, const std::string& modelName, std::uint32_t microphones,
                       const ResultsRoom& room) {
  line(out, "[Model]");
  line(out, "Name        = " + modelName);
  line(out, "Microphones = " + std::to_string(microphones));
  line(out, "Sources     = " + std::to_string(room.sourceCount));
  line(out, "Walls       = " + std::to_string(room.wallCount));
  line(out, "Obstructing = " + std::to_string(room.obstructingCount));
  line(out, "");
}

void writeSourceSections(std::ostream& out, const ResultsRoom& room, std::uint16_t sourceIndex,
                         bool saveAll) {
  std::uint32_t first = 0;
  std::uint32_t end = room.sourceCount;
  if (saveAll) {
    first = sourceIndex;
    end = sourceIndex < room.sourceCount ? sourceIndex + 1u : sourceIndex;
  }
  for (std::uint32_t i = first; i < end; ++i) {
    line(out, "[Source]");
    if (room.writeSourceBlock) room.writeSourceBlock(out, static_cast<std::uint16_t>(i));
    line(out, "Number     = " + std::to_string(static_cast<std::int32_t>(i) + 1) + " of " +
                  std::to_string(room.sourceCount));
    line(out, "");
  }
}

void writeStatisticsSection(std::ostream& out, const RunStatistics& statistics) {
  line(out, "[Statistics]");
  line(out, "Pyramids traced    = " + std::to_string(statistics.pyramidsTraced));
  line(out, "Mean free path     = " + general(statistics.meanFreePath) + " m");
  line(out, "Standard deviation = " + general(statistics.standardDeviation) + " m");
  line(out, "Mean history       = " + general(statistics.meanHistory) + " reflections");
  line(out, "Pyramids escaped   = " + std::to_string(statistics.escaped));
  line(out, "Edges hit          = " + std::to_string(statistics.edgesHit));
  line(out, "Processing time    = " + statistics.processingTime);
  line(out, "");
}

}  // namespace veltrox
