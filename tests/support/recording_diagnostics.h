// Diagnostics that keep what they are told, for tests of the readers and the
// tracer that need no window system: "WARNING: text" or "ERROR: text" in
// the order told (a warning told at once reads "WARNING!: text").
#pragma once

#include <string>
#include <vector>

#include "foundation/diagnostics.h"

namespace veltrox::testing {

class RecordingDiagnostics : public Diagnostics {
 public:
  void warning(const std::string& text) override { told.push_back("WARNING: " + text); }
  void warningNow(const std::string& text) override { told.push_back("WARNING!: " + text); }
  void error(const std::string& text) override { told.push_back("ERROR: " + text); }

  std::vector<std::string> told;
};

}  // namespace veltrox::testing
