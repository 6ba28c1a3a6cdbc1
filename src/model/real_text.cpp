#include "model/real_text.h"

#include <charconv>
#include <ostream>

#include "foundation/general_number.h"

namespace veltrox {

void writeModelReal(std::ostream& out, double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.write(buffer, result.ptr - buffer);
}

void writeDxfReal(std::ostream& out, double value) {
  writeGeneral(out, value);
}

void writeInteger(std::ostream& out, long value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.write(buffer, result.ptr - buffer);
}

}  // namespace veltrox
