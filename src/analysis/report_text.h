// How every form of the report spells its values: numbers in the classic
// notation whatever the locale, points, padded table cells, CSV fields and
// JSON strings and numbers (null for a missing or infinite value).
#pragma once

#include <array>
#include <optional>
#include <string>

namespace veltrox {

// "(2, 3, 1.2)" with six significant digits.
std::string pointText(const std::array<double, 3>& p);
// Right-aligned in `width` characters; longer text is kept whole.
std::string padLeft(const std::string& s, std::size_t width);
// A table cell: "-" for none, "+inf"/"-inf", else fixed decimals of value × scale.
std::string cellText(std::optional<double> v, int decimals, double scale = 1);
// A CSV field: empty for none, "inf"/"-inf", else six significant digits.
std::string csvNumber(std::optional<double> v);
std::string csvQuoted(const std::string& s);
std::string jsonString(const std::string& s);
std::string jsonNumber(std::optional<double> v);
std::string jsonPoint(const std::array<double, 3>& p);

}  // namespace veltrox
