#include "run/trace_selection.h"

#include <cstdlib>

#include "results/microphone_table.h"
#include "results/results_file_name.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

// The range in the variable; the refusal when it holds something else or
// reaches beyond `count`.
std::optional<NumberRange> rangeOf(const char* variable, const char* what, std::uint32_t count,
                                   std::string& refusal) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return std::nullopt;
  const auto range = parseNumberRange(text);
  if (!range) {
    refusal = std::string(variable) + "=" + text + " is not a " + what +
              " number or range (N or A-B, counted from 1)";
  } else if (range->last > count) {
    refusal = "There is no " + std::string(what) + " " + std::to_string(range->last) +
              ": the model has " + std::to_string(count) + " " + what + (count == 1 ? "" : "s");
  }
  return range;
}

}  // namespace

std::string partRefusal(const TraceSettings& s, const TraceSelection& selection) {
  if (s.Level < 0) return "A replayed ray (Level below 0) is not traced in parts";
  if (selection.sources && !s.SaveAll)
    return "Sources are traced apart only with SaveAll on: with SaveAll off every source "
           "goes into the one file " +
           resultsFileName(s, 0) + ", which only the whole run writes (-A1 turns it on)";
  if (s.ErrorLog)
    return "A part of a run does not log escaped rays: the parts would all write escaped.ray "
           "(-E0 turns ErrorLog off)";
  if (selection.receivers && s.HitLevel >= 0)
    return "A receiver group does not record hits: the groups of a source would all write " +
           hitFileName(s, 0) + " (-S-1 turns HitLevel off)";
  if (selection.receivers && s.Balloon)
    return "A receiver group does not write the balloon file: the groups would all write "
           "ball.ray (-B0 turns it off)";
  return {};
}

CheckedSelection selectionForRun(const TraceSettings& settings, std::uint32_t sourceCount,
                                 std::uint32_t receiverCount) {
  CheckedSelection checked;
  checked.selection.sources = rangeOf(SourcesVariable, "source", sourceCount, checked.refusal);
  if (checked.refusal.empty())
    checked.selection.receivers =
        rangeOf(ReceiversVariable, "receiver", receiverCount, checked.refusal);
  if (checked.refusal.empty() && !checked.selection.whole())
    checked.refusal = partRefusal(settings, checked.selection);
  return checked;
}

void keepReceivers(MicrophoneTable& table, const NumberRange& receivers) {
  for (std::uint32_t i = 0; i < table.capacity(); ++i)
    if (table.at(i) && !receivers.contains(i)) table.remove(i);
}

}  // namespace veltrox
