// Reading text a line at a time without trusting the text: no line or field
// of a file of this system comes near a megabyte, so a reader takes in at
// most that much for one, and a "line" beyond it (a device such as
// /dev/zero, a binary file) ends the reading instead of filling the memory
// or spinning for ever.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace veltrox {

inline constexpr std::size_t MaxLineBytes = std::size_t{1} << 20;

// Reads up to the next line feed (dropped; a carriage return before it is
// kept) into `line`. False at the end with nothing read, or when the line
// holds more than `limit` bytes; the stream is then failed, so that every
// later read fails too.
bool readBoundedLine(std::istream& in, std::string& line, std::size_t limit = MaxLineBytes);

// Reads and drops bytes up to and including the next `mark`. False at the
// end of the input, or after `limit` bytes without it (the stream failed).
bool skipPastBounded(std::istream& in, char mark, std::size_t limit = MaxLineBytes);

}  // namespace veltrox
