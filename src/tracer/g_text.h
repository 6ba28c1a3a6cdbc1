// Numbers for the tracer's text files in the C conversions' forms, whatever
// the process's locale: %g (six significant digits) for doubles.
#pragma once

#include <charconv>
#include <cstdio>

namespace veltrox {

struct GText {
  char text[32];
};

inline GText gText(double v) {
  GText out;
  const auto r = std::to_chars(out.text, out.text + sizeof out.text - 1, v, std::chars_format::general, 6);
  *r.ptr = '\0';
  return out;
}

// Writes " x y z" (each number preceded by `gap`).
inline void writePoint(std::FILE* f, const char* gap, double x, double y, double z) {
  std::fprintf(f, "%s%s %s %s", gap, gText(x).text, gText(y).text, gText(z).text);
}

}  // namespace veltrox
