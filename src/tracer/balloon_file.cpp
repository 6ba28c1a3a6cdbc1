#include "tracer/balloon_file.h"

#include <cstdio>

#include "foundation/output_file.h"
#include "tracer/g_text.h"
#include "tracer/pyramid_generator.h"

namespace veltrox {

namespace {
void writeLine(const char* mode, const PyramidCell* cell, const char* text) {
  std::FILE* f = openOutputFile(BalloonFileName, *mode == 'a');
  // A balloon file that cannot be written is not reported: tracing goes on.
  if (!f) return;
  if (cell) {
    std::fputs(" Face 0 0 3", f);
    for (const Vector3& e : cell->shape.edge) writePoint(f, "  ", 10 * e.x, 10 * e.y, 10 * e.z);
  } else {
    std::fputs(text, f);
  }
  std::fputc('\n', f);
  std::fclose(f);
}
}  // namespace

void balloonBegin() {
  writeLine("w", nullptr, "EntityList");
}
void balloonAdd(const PyramidCell& cell) {
  writeLine("a", &cell, nullptr);
}
void balloonEnd() {
  writeLine("a", nullptr, "End");
}

}  // namespace veltrox
