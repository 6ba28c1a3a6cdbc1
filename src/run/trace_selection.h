// The part of a run that one Trace call traces: some of the model's sources,
// some of its receivers, or both, so that a run can be split into tasks for
// several machines and joined again. The command's --source, --sources and
// --receivers options hand the ranges to the library in the environment, as
// --threads does; a host program that sets neither traces the whole run.
//
// A part writes exactly the files the whole run writes for it: the results
// file of each of its sources, or, for a receiver group, a file of the same
// run holding only those receivers (receiver_part.h) that `veltrox merge`
// joins with the other groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/number_range.h"

namespace veltrox {

class MicrophoneTable;
class TraceSettings;

inline constexpr const char* SourcesVariable = "VELTROX_SOURCES";
inline constexpr const char* ReceiversVariable = "VELTROX_RECEIVERS";

struct TraceSelection {
  // Source and receiver numbers count from 1 (source 1 writes the file
  // tagged __a, receiver 1 is the block [Microphone_1]); none: all of them.
  std::optional<NumberRange> sources;
  std::optional<NumberRange> receivers;

  bool whole() const { return !sources && !receivers; }
  // By the source's index (0 for the first).
  bool tracesSource(std::uint32_t index) const { return !sources || sources->contains(index + 1); }
};

// Why the settings keep the selection from writing the files the whole run
// would write for it (with SaveAll off the sources share one file; hit files,
// the escaped-ray log and the balloon file are shared by the parts); empty
// when nothing does.
std::string partRefusal(const TraceSettings& settings, const TraceSelection& selection);

// The selection of the environment, checked against the loaded run. A
// non-empty `refusal` says why the part cannot be traced as asked (a range
// that is no range or lies beyond the model, or settings whose files a part
// cannot write as the whole run would); nothing is traced then.
struct CheckedSelection {
  TraceSelection selection;
  std::string refusal;
};
CheckedSelection selectionForRun(const TraceSettings& settings, std::uint32_t sourceCount,
                                 std::uint32_t receiverCount);

// Takes the receivers outside the range out of the table, so that the
// tracer sees only the group and the results file holds only its blocks,
// under their own numbers.
void keepReceivers(MicrophoneTable& table, const NumberRange& receivers);

}  // namespace veltrox
