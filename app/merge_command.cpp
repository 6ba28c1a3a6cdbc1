/*
 * Turns the text mergeResults returns into an exit status, empty meaning success.
 */
#include "merge_command.h"

#include <cstdio>

#include "results/results_merge.h"
#include "run/messages.h"

namespace veltrox {

int mergeCommand(const std::vector<std::string>& arguments) {
  // Needs at least one argument; the command's table asks for two before this runs.
  const std::vector<std::string> parts(arguments.begin() + 1, arguments.end());
  const std::string refusal = mergeResults(arguments.front(), parts, boxDiagnostics());
  if (refusal.empty()) return 0;
  std::fprintf(stderr, "veltrox merge: %s; %s is not written\n", refusal.c_str(),
               arguments.front().c_str());
  return 1;
}

}  // namespace veltrox
