#include "foundation/general_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace veltrox {

namespace {

// Exact powers of ten in double.
constexpr double Powers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The six significant digits of |value| rounded to nearest, as an integer
// in [100000, 999999], and the decimal exponent of the first; false when the
// double arithmetic cannot decide the rounding for certain (a value within
// a hair of a halfway point or of a power of ten, or out of the range the
// exact powers reach): the caller then takes the exact conversion.
bool sixDigits(double magnitude, std::uint32_t& digits, int& exponent) {
  if (!(magnitude >= 1e-38 && magnitude < 1e27)) return false;
  // The decimal exponent from the binary one: floor(e2 log10 2) is the
  // exponent or one below it, which the first scaling shows.
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  int x = (e2 * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = 5 - x;
    double y;
    if (k >= 0 && k <= 22)
      y = magnitude * Powers[k];
    else if (k > 22 && k <= 44)
      y = magnitude * Powers[22] * Powers[k - 22];
    else if (k < 0 && k >= -22)
      y = magnitude / Powers[-k];
    else
      return false;
    // Each step rounds by at most half an ulp: y is within 3e-10 of the
    // exact product, far inside these margins.
    if (y < 100000.0) {
      --x;
      continue;
    }
    if (y >= 1000000.0) {
      ++x;
      continue;
    }
    if (y < 100000.0001 || y > 999999.9999) return false;
    const double whole = std::floor(y);
    const double fraction = y - whole;
    if (std::fabs(fraction - 0.5) < 1e-6) return false;
    digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    exponent = x;
    if (digits == 1000000u) {
      digits = 100000u;
      ++exponent;
    }
    return true;
  }
  return false;
}

// The n significant digits d of a number of the given exponent as
// d.ddddde±XX.
char* writeScientific(char* out, const char* d, int n, int exponent) {
  *out++ = d[0];
  if (n > 1) {
    *out++ = '.';
    for (int i = 1; i < n; ++i) *out++ = d[i];
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  int e = exponent < 0 ? -exponent : exponent;
  if (e >= 100) {
    *out++ = static_cast<char>('0' + e / 100);
    e %= 100;
  }
  *out++ = static_cast<char>('0' + e / 10);
  *out++ = static_cast<char>('0' + e % 10);
  return out;
}

// The n significant digits d of a number of the given exponent in fixed
// notation: ddd.ddd, or 0.000ddd below one.
char* writeFixed(char* out, const char* d, int n, int exponent) {
  if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) *out++ = d[i];
    if (n > exponent + 1) {
      *out++ = '.';
      for (int i = exponent + 1; i < n; ++i) *out++ = d[i];
    }
    return out;
  }
  *out++ = '0';
  *out++ = '.';
  for (int i = -1; i > exponent; --i) *out++ = '0';
  for (int i = 0; i < n; ++i) *out++ = d[i];
  return out;
}

// "%g" of the rounded digits: fixed notation for exponents -4..5, else
// d.ddddde±XX, trailing zeros dropped.
char* writeDigits(char* out, std::uint32_t digits, int exponent) {
  char d[6];
  for (int i = 5; i >= 0; --i) {
    d[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int n = 6;
  while (n > 1 && d[n - 1] == '0') --n;
  if (exponent < -4 || exponent >= 6) return writeScientific(out, d, n, exponent);
  return writeFixed(out, d, n, exponent);
}

}  // namespace

char* printGeneral(char* out, double value) {
  // Most classes of a histogram are empty: skip the conversion for them.
  if (value == 0.0 && !std::signbit(value)) {
    *out = '0';
    return out + 1;
  }
  std::uint32_t digits = 0;
  int exponent = 0;
  if (sixDigits(std::fabs(value), digits, exponent)) {
    if (std::signbit(value)) *out++ = '-';
    return writeDigits(out, digits, exponent);
  }
  // to_chars with a precision is defined to give printf's text in the C
  // locale, so this is "%g" without the locale and format-string overhead.
  return std::to_chars(out, out + GeneralNumberSize, value, std::chars_format::general, 6).ptr;
}

}  // namespace veltrox
