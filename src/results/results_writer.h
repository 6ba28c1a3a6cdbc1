// The results file of a run: who and when, the model's counts, the sources,
// the run statistics, the parameters and every receiver's data, in an
// INI-like text that ParameterFile reads back (for the next revision number
// and for Sum). The file is written under a temporary name and takes its
// own name only when complete; the previous file of that name is then kept
// as its backup (backupName).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "results/receiver_part.h"

namespace veltrox {

class Diagnostics;
class MicrophoneTable;
class TraceSettings;

// The figures of a run that the trace driver hands to the writer. With
// SaveAll on they are those of the source just traced; with it off the free
// path figures cover every source and the others are the last source's.
struct RunStatistics {
  std::int32_t pyramidsTraced = 0;  // per source: what the generator sends at the Level
  std::string processingTime;       // the driver's text of the source's elapsed time
  std::int32_t escaped = 0;         // pyramids that left the model
  std::int32_t edgesHit = 0;        // edge and corner hits, trapped pyramids included
  double meanFreePath = 0.0;        // metres
  double standardDeviation = 0.0;   // of the free path, metres
  double meanHistory = 0.0;         // reflections per pyramid
};

// What the writer needs of the traced room and of the progress window; the
// trace driver fills it from its RoomModel and ProgressWindow.
struct ResultsRoom {
  std::uint32_t sourceCount = 0;
  std::uint16_t wallCount = 0;         // the room's entity count
  std::uint16_t obstructingCount = 0;  // faces that obstruct receivers
  // Writes the block of source `index` (its name, power, position ...); the
  // room makes that source's speaker data current first.
  std::function<void(std::ostream&, std::uint16_t index)> writeSourceBlock;
  // The progress window's status line; may be left empty.
  std::function<void(const std::string&)> setStatus;
  // Set when the table holds a receiver group only: the file is the group's,
  // named and marked as such.
  std::optional<ReceiverPart> receiverPart;
};

// What the writer works with: the run's settings, its receivers, where its
// errors go, and what keeps the user interface alive while it writes.
struct ResultsContext {
  const TraceSettings& settings;
  const MicrophoneTable& receivers;
  Diagnostics& diagnostics;
  // May be empty.
  std::function<void()> pump;
};

// Writes the results file of source `sourceIndex` (resultsFileName of the
// settings), numbering it one revision higher than a previous one, which
// becomes the backup once the new file is complete on the disk, then sorts
// the hit file when hits were recorded. Returns 1 when the file was
// written, 0 after an error naming a file that could not be created or
// written.
int writeResults(const ResultsContext& context, std::uint16_t sourceIndex,
                 const RunStatistics& statistics, const ResultsRoom& room);

// The pieces of the file, for the writer and its tests.

// The revision of a new file of this name: one more than the Revision of the
// [File] paragraph of a readable existing file, else 1.
std::uint16_t nextRevision(const std::string& resultsName, Diagnostics& diagnostics);

// The backup name: MODEL.bak for the one file of every source (MODEL.___),
// otherwise the results name with ".bak" added (MODEL.__a.bak), so that
// each source keeps its own.
std::string backupName(const std::string& resultsName);

void writeFileSection(std::ostream& out, const std::string& resultsName, std::uint16_t revision,
                      const std::string& author, const std::tm& when);
void writeModelSection(std::ostream& out, const std::string& modelName, std::uint32_t microphones,
                       const ResultsRoom& room);
// Every source when saveAll is off, only source `sourceIndex` when on.
void writeSourceSections(std::ostream& out, const ResultsRoom& room, std::uint16_t sourceIndex,
                         bool saveAll);
void writeStatisticsSection(std::ostream& out, const RunStatistics& statistics);

}  // namespace veltrox
