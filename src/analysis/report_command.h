// `veltrox report RESULTS... [--csv|--json] [--svg DIR]`: the room-acoustic
// parameters of every receiver of one or more results files, and on request
// one picture per receiver.
#pragma once

namespace veltrox {

class Diagnostics;

// argv holds the words after "report". Returns the exit status: 0 when the
// report was written, 1 for input that cannot be reported (nothing is
// written then), 2 for a usage error.
int reportCommand(int argc, char** argv, Diagnostics& diagnostics);

}  // namespace veltrox
