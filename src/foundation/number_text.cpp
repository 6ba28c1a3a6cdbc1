#include "foundation/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/general_number.h"

namespace veltrox {

namespace {

bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Skips white space and an optional sign; reports whether the sign was "-".
const char* skipToDigits(const char* p, bool& negative) {
  while (isBlank(*p)) ++p;
  negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  return p;
}

}  // namespace

double leadingNumber(const char* text) {
  if (!text) return 0.0;
  bool negative = false;
  const char* p = skipToDigits(text, negative);
  // Only digits or a point followed by a digit start a number: "inf", "nan"
  // and hexadecimal forms are not numbers here.
  if (!isDigit(*p) && !(*p == '.' && isDigit(p[1]))) return 0.0;
  const char* end = p + std::strlen(p);
  double value = 0.0;
  const auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it does not fit: overflow
    // becomes infinite and underflow zero, as strtod gives.
    // The decimal order of magnitude tells which of the two it was.
    const char* q = p;
    while (*q == '0') ++q;
    std::int64_t order = -1;
    for (; isDigit(*q); ++q) ++order;
    if (*q == '.') {
      ++q;
      if (order < 0) {
        for (; *q == '0'; ++q) --order;
      }
      while (isDigit(*q)) ++q;
    }
    if (*q == 'e' || *q == 'E')
      order += std::clamp<std::int64_t>(leadingInteger(q + 1), -1000000000, 1000000000);
    value = order < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

std::int64_t leadingInteger(const char* text) {
  if (!text) return 0;
  bool negative = false;
  const char* p = skipToDigits(text, negative);
  std::int64_t value = 0;
  for (; isDigit(*p); ++p) {
    const int digit = *p - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::int32_t truncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::uint16_t truncateToUint16(double value) {
  if (std::isnan(value)) return 0;
  // An infinity (a parameter of 1e309) has no remainder: it saturates.
  if (std::isinf(value)) return value > 0 ? 65535 : 0;
  double t = std::trunc(value);
  // Wrap into one period of 2^16 first so that huge values stay defined.
  t = std::fmod(t, 65536.0);
  if (t < 0) t += 65536.0;
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(t));
}

std::string formatGeneral(double value, int precision) {
  if (precision == 6) {
    char text[GeneralNumberSize];
    return std::string(text, printGeneral(text, value));
  }
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return formatGeneral(value);
  return std::string(buffer, result.ptr);
}

}  // namespace veltrox
