#include "foundation/number_range.h"

#include <charconv>

namespace veltrox {

namespace {

std::optional<std::uint32_t> wholeNumber(const char* begin, const char* end) {
  if (begin == end) return std::nullopt;
  std::uint32_t value = 0;
  const auto [at, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || at != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::string NumberRange::text() const {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

std::optional<NumberRange> parseNumberRange(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes no sign, so "-3" or "+3" fail here as they should.
  const std::size_t dash = text.find('-');
  const char* split = dash == std::string::npos ? end : begin + dash;
  const auto first = wholeNumber(begin, split);
  const auto last = split == end ? first : wholeNumber(split + 1, end);
  if (!first || !last || *last < *first) return std::nullopt;
  return NumberRange{*first, *last};
}

}  // namespace veltrox
