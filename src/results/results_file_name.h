// How the files of a run are named after its model: the results file of a
// source carries the source's tag as its extension (three underscores for
// the one file of all sources), its hit file "@" in place of the tag's first
// character.
#pragma once

#include <cstdint>
#include <string>

namespace veltrox {

class TraceSettings;

// "__a" for source 0 up to "_zz" for 701, continuing with longer tags
// ("_aaa") beyond.
std::string sourceTag(std::uint16_t source);

// The model file of the settings with the tag of the source (SaveAll on) or
// "___" (off) as extension.
std::string resultsFileName(const TraceSettings& settings, std::uint16_t source);
std::string hitFileName(const TraceSettings& settings, std::uint16_t source);

}  // namespace veltrox
