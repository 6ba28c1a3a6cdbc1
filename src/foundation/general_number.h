// Numbers in the results files are written as the text streams write them by
// default: general notation, six significant digits (printf's "%g"). The class
// lines of a results file hold millions of numbers, so they are formatted
// here without going through a stream or printf.
#pragma once

#include <cstddef>
#include <ostream>

namespace veltrox {

// Room for any "%g" text of a double, sign and exponent included.
inline constexpr std::size_t GeneralNumberSize = 32;

// Writes value as "%g" would, without a terminating zero; returns the end.
char* printGeneral(char* out, double value);

// Writes value to the stream as "%g" would, whatever the stream's locale.
inline void writeGeneral(std::ostream& out, double value) {
  char text[GeneralNumberSize];
  out.write(text, printGeneral(text, value) - text);
}

}  // namespace veltrox
