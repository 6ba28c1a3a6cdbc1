// The attached library's parts as the results writer and Sum take them, for
// tests that write and sum results files in a ScopedLibrary.
#pragma once

#include "results/impulse_response.h"
#include "results/microphone_table.h"
#include "results/receiver_block.h"
#include "results/results_writer.h"
#include "results/sum.h"
#include "run/library.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox::testing {

inline ResultsContext libraryResults() {
  Library& lib = library();
  return {*lib.settings, *lib.microphones, boxDiagnostics(), {}};
}

inline SumContext librarySum() {
  Library& lib = library();
  return {*lib.settings, *lib.microphones, boxDiagnostics(), {}};
}

inline TimeClasses libraryClasses() {
  const TraceSettings& s = *library().settings;
  return {s.Time, s.Precision};
}

inline BlockWriting libraryWriting() {
  return {labelledLayout(library().settings->Format), &boxDiagnostics(), {}};
}

inline bool libraryLabelled() {
  return labelledLayout(library().settings->Format);
}

}  // namespace veltrox::testing
