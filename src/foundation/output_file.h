// Opening an output file of a run without following a symbolic link at its
// name: a fresh file replaces the link itself, so that its target is never
// written, and a file appended to must be a plain file (a link put there
// meanwhile makes the open fail). The Windows build opens as fopen does.
#pragma once

#include <cstdio>
#include <string>

namespace veltrox {

// fopen's "w" (fresh) or "a"; null when the file cannot be opened.
std::FILE* openOutputFile(const std::string& name, bool append);

}  // namespace veltrox
