#include "results/results_writer.h"

#include <cstdio>
#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

#include "results/general_number.h"

namespace veltrox {

namespace {

// The part after the last "\" or "/", else after the first ":".
std::string withoutDirectory(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) return path.substr(slash + 1);
  const std::size_t colon = path.find(':');
  if (colon != std::string::npos) return path.substr(colon + 1);
  return path;
}

std::string general(double value) {
  char text[GeneralNumberSize];
  return std::string(text, formatGeneral(text, value));
}

// The lines of the header sections are few; each is flushed as it is written
// so that a run that dies later still leaves them on disk.
void line(std::ostream& out, const std::string& text) { out << text << '\n' << std::flush; }

std::string timeText(const std::tm& when, const char* format) {
  // The month is always English, whatever the user's locale.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::put_time(&when, format);
  return text.str();
}

}  // namespace

std::int32_t pyramidsPerSource(std::int32_t level) {
  if (level < 0) return 1;
  return static_cast<std::int32_t>(8u << (static_cast<std::uint32_t>(level) % 32u));
}

std::string backupName(const std::string& resultsName) {
  // The extension is what follows the last dot, unless a path separator
  // follows that dot directly (as in "../room").
  const std::size_t dot = resultsName.rfind('.');
  std::string name = resultsName;
  if (dot != std::string::npos && dot + 1 < resultsName.size() &&
      resultsName[dot + 1] != '\\' && resultsName[dot + 1] != '/')
    name.erase(dot);
  return name + ".bak";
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

void writeModelSection(std::ostream& out, const std::string& modelName,
                       std::uint32_t microphones, const ResultsRoom& room) {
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

void writeStatisticsSection(std::ostream& out, std::int32_t pyramidsTraced,
                            const RunStatistics& statistics) {
  line(out, "[Statistics]");
  line(out, "Pyramids traced    = " + std::to_string(pyramidsTraced));
  line(out, "Mean free path     = " + general(statistics.meanFreePath) + " m");
  line(out, "Standard deviation = " + general(statistics.standardDeviation) + " m");
  line(out, "Mean history       = " + general(statistics.meanHistory) + " reflections");
  line(out, "Pyramids escaped   = " + std::to_string(statistics.escaped));
  line(out, "Edges hit          = " + std::to_string(statistics.edgesHit));
  line(out, "Processing time    = " + statistics.processingTime);
  line(out, "");
}

}  // namespace veltrox
