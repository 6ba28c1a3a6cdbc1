// `veltrox merge OUT PART...`: joins the receiver groups of a run into the
// results file the whole run would have written (results_merge.h).
#pragma once

#include <string>
#include <vector>

namespace veltrox {

// The exit status: 0 when OUT was written, 1 when a part was refused.
int mergeCommand(const std::vector<std::string>& arguments);

}  // namespace veltrox
