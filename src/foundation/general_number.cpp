#include "foundation/general_number.h"

#include <charconv>
#include <cmath>

namespace veltrox {

char* printGeneral(char* out, double value) {
  // Most classes of a histogram are empty: skip the conversion for them.
  if (value == 0.0 && !std::signbit(value)) {
    *out = '0';
    return out + 1;
  }
  // to_chars with a precision is defined to give printf's text in the C
  // locale, so this is "%g" without the locale and format-string overhead.
  return std::to_chars(out, out + GeneralNumberSize, value, std::chars_format::general, 6).ptr;
}

}  // namespace veltrox
