// Builds a line of text in a caller's buffer in the C conversions' forms
// ("%*u", "%*d", "%g") without printf: no format string to parse and no
// locale to consult. Hit records are written millions of times a run, and
// printf's overhead was most of their cost.
//
// The caller sizes the buffer for the longest line it can write: the writer
// checks nothing, so that each piece costs a few stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/general_number.h"

namespace veltrox {

// Room for any "%u" or "%d" of a 32-bit number, sign included.
inline constexpr std::size_t IntegerTextSize = 11;

class LineWriter {
 public:
  explicit LineWriter(char* out) : begin_(out), end_(out) {}

  LineWriter& put(char c) {
    *end_++ = c;
    return *this;
  }
  // "%*u": right-aligned in at least `width` columns.
  LineWriter& putUnsigned(std::uint32_t value, int width = 0) {
    return putInteger(value, false, width);
  }
  // "%*d": the sign counts towards the width, as printf counts it.
  LineWriter& putSigned(std::int32_t value, int width = 0) {
    // The magnitude in unsigned arithmetic, where INT32_MIN has one.
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    return putInteger(value < 0 ? 0u - bits : bits, value < 0, width);
  }
  // "%g".
  LineWriter& putGeneral(double value) {
    end_ = printGeneral(end_, value);
    return *this;
  }

  char* end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

 private:
  LineWriter& putInteger(std::uint32_t magnitude, bool negative, int width) {
    char digits[IntegerTextSize];
    char* const last = digits + IntegerTextSize;
    char* first = last;
    do {
      *--first = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--first = '-';
    for (std::ptrdiff_t length = last - first; length < width; ++length) *end_++ = ' ';
    std::memcpy(end_, first, static_cast<std::size_t>(last - first));
    end_ += last - first;
    return *this;
  }

  char* begin_;
  char* end_;
};

}  // namespace veltrox
