// Numbers for the tracer's text files in the C conversions' forms, whatever
// the process's locale: %g (six significant digits) for doubles.
#pragma once

#include <cstdio>

#include "foundation/general_number.h"

namespace veltrox {

struct GText {
  char text[GeneralNumberSize + 1];
};

inline GText gText(double v) {
  GText out;
  *printGeneral(out.text, v) = '\0';
  return out;
}

// Writes " x y z" (each number preceded by `gap`).
inline void writePoint(std::FILE* f, const char* gap, double x, double y, double z) {
  std::fprintf(f, "%s%s %s %s", gap, gText(x).text, gText(y).text, gText(z).text);
}

}  // namespace veltrox
