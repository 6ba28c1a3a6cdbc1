// The options of `veltrox trace` that trace a part of a run: --source N,
// --sources A-B and --receivers A-B. They are taken out of the words and
// handed to the library in its environment variables (trace_selection.h),
// as --threads is: the library exports nothing but its entry points.
#pragma once

#include <string>
#include <vector>

namespace veltrox {

// Removes the options from `words` and sets the variables. Returns the
// usage problem (a missing or malformed range, or one given twice), empty
// when there is none.
std::string takePartOptions(std::vector<std::string>& words);

}  // namespace veltrox
