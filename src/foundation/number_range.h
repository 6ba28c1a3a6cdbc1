// A range of numbers counted from 1, such as the sources or the receivers
// that a part of a run traces: "N" or "A-B" on the command line and in the
// environment that hands it to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrox {

struct NumberRange {
  std::uint32_t first = 1;
  std::uint32_t last = 1;

  bool contains(std::uint32_t n) const { return n >= first && n <= last; }
  std::uint32_t size() const { return last - first + 1; }
  // "N" for one number, else "A-B".
  std::string text() const;
  friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

// "N" or "A-B" with 1 <= A <= B (decimal digits only, nothing around them);
// none for anything else, so that a mistyped range is refused rather than
// read as a part of itself.
std::optional<NumberRange> parseNumberRange(const std::string& text);

}  // namespace veltrox
