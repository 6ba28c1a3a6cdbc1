// Joining the receiver groups of a run: the results files that tasks of a
// run split by receivers wrote (receiver_part.h) become the one file the
// whole run would have written. Each receiver's block depends on nothing but
// the run, so the blocks are taken as they are and put in receiver order;
// everything else (the model, the sources, the statistics, the parameters)
// must be the same in every part, which is how parts of other runs are told
// apart. Only the clock lines and the file's own name and revision differ
// from the whole run's file, as two runs of the whole model differ.
#pragma once

#include <string>
#include <vector>

namespace veltrox {

class Diagnostics;

// Writes `outName` from the parts (the groups in any order; a whole file
// counts as the group of all its receivers). An existing file of that name
// becomes its backup and the new file is one revision higher, as when a run
// writes it; the file appears only once it is complete. Returns the empty
// text, or why nothing was written: a part that cannot be read or that
// stops before its end, parts of different runs, a receiver in two parts or
// in none.
// The previous file's revision is read with `diagnostics`.
std::string mergeResults(const std::string& outName, const std::vector<std::string>& partNames,
                         Diagnostics& diagnostics);

}  // namespace veltrox
