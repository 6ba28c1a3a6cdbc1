#include "acoustics/material_table.h"

#include <fstream>
#include <istream>
#include <streambuf>
#include <string_view>

#include "foundation/bounded_line.h"

namespace veltrox {

namespace {

constexpr float DefaultDiffusion = 0.1f;

// The next line, or its next MaterialLineLimit characters when it is longer
// (`ended` tells which). A carriage return before the line feed belongs to
// the line end. False at the end of the input with nothing read.
bool nextPiece(std::streambuf& in, std::string& piece, bool& ended) {
  piece.clear();
  ended = true;
  using Traits = std::streambuf::traits_type;
  for (;;) {
    const int c = in.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) return !piece.empty();
    if (c == '\n') return true;
    if (c == '\r' && in.sgetc() == '\n') {
      in.sbumpc();
      return true;
    }
    piece.push_back(Traits::to_char_type(c));
    if (piece.size() == MaterialLineLimit) {
      // A line of exactly the limit ends here, not in an empty piece.
      if (in.sgetc() == '\n')
        in.sbumpc();
      else
        ended = false;
      return true;
    }
  }
}

// The code at the start of the line as atoi reads it: leading blanks, a
// sign, digits; no digits give 0. Values far beyond the table saturate.
long leadingCode(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    if (value < 100000) value = value * 10 + (line[i] - '0');
  return negative ? -value : value;
}

}  // namespace

MaterialTable::MaterialTable() = default;

void MaterialTable::clear() {
  absorption_.fill(Spectrum());
  transmissionLoss_.fill(Spectrum());
  diffusion_.fill(Spectrum());
}

void MaterialTable::load(const std::string& fileName) {
  clear();
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  load(in);
}

void MaterialTable::load(std::istream& in) {
  clear();
  std::streambuf* buffer = in.rdbuf();
  if (!buffer) return;
  std::string line;
  line.reserve(MaterialLineLimit);
  // A "line" that never ends (a device such as /dev/zero) ends the reading.
  std::size_t runOn = 0;
  bool ended = true;
  while (runOn <= MaxLineBytes && nextPiece(*buffer, line, ended)) {
    if (!readLine(line)) break;
    runOn = ended ? 0 : runOn + line.size();
  }
}

bool MaterialTable::readLine(const std::string& lineText) {
  const std::string_view line(lineText);
  const long code = leadingCode(line);
  if (code < 0 || code >= MaterialCount) return false;
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return true;
  absorption_[code].parse(line.substr(first + 1));
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) {
    transmissionLoss_[code].fill(OpaqueLoss);
    diffusion_[code].fill(DefaultDiffusion);
    return true;
  }
  Spectrum& loss = transmissionLoss_[code];
  loss.parse(line.substr(second + 1));
  // A loss of zero or less is the way the file says "opaque".
  for (float& band : loss.bands)
    if (!(band > 0.0f)) band = OpaqueLoss;
  const std::size_t third = line.find(',', second + 1);
  if (third == std::string_view::npos)
    diffusion_[code].fill(DefaultDiffusion);
  else
    diffusion_[code].parse(line.substr(third + 1));
  return true;
}

}  // namespace veltrox
