#include "model/real_text.h"

#include <charconv>
#include <ostream>

namespace veltrox {

void writeModelReal(std::ostream& out, double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.write(buffer, result.ptr - buffer);
}

void writeDxfReal(std::ostream& out, double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  out.write(buffer, result.ptr - buffer);
}

void writeInteger(std::ostream& out, long value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.write(buffer, result.ptr - buffer);
}

}  // namespace veltrox
