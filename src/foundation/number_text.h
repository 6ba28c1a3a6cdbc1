// Numbers read from and written to text in the classic "C" manner whatever
// the process's locale: a decimal point, never a comma.
#pragma once

#include <cstdint>
#include <string>

namespace veltrox {

// The leading decimal number of a text: optional white space, sign, digits,
// decimal point, exponent. Trailing text such as a unit is ignored; a text
// without a leading number gives 0.
double leadingNumber(const char* text);
// The leading decimal integer (optional white space, sign, digits), or 0.
// Values beyond the 64-bit range saturate.
std::int64_t leadingInteger(const char* text);

// A double truncated toward zero into the 32-bit range (saturating; NaN
// gives 0), so that out-of-range values never make the conversion undefined.
std::int32_t truncateToInt32(double value);
// A double truncated toward zero, keeping the low 16 bits as an unsigned
// number would (so -1 gives 65535); NaN gives 0 and an infinity saturates
// (65535, or 0 below zero).
std::uint16_t truncateToUint16(double value);

// printf "%.*g": six significant digits by default, the shorter of fixed and
// exponent notation, trailing zeros dropped.
std::string formatGeneral(double value, int precision = 6);
// printf "%.*f".
std::string formatFixed(double value, int decimals);

}  // namespace veltrox
