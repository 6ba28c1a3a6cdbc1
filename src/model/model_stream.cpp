#include "model/model_stream.h"

#include <charconv>
#include <cmath>
#include <istream>

#include "foundation/bounded_line.h"
#include "model/source.h"

namespace veltrox {

namespace {

constexpr std::size_t StoredWordLimit = 512;

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A value too small for a double (an exponent far below zero) is zero; one
// too large is not a number.
bool underflows(const std::string& text) {
  const std::size_t e = text.find_first_of("eE");
  return e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
}

}  // namespace

ModelStream::ModelStream(std::istream& in, Diagnostics& diagnostics)
    : diagnostics(diagnostics), buffer_(in ? in.rdbuf() : nullptr) {
  if (!buffer_) atEnd_ = true;
}

bool ModelStream::word(std::string& out) {
  out.clear();
  if (failed_ || atEnd_) return false;
  using Traits = std::streambuf::traits_type;
  int c = buffer_->sbumpc();
  while (c != Traits::eof() && isSpace(c)) c = buffer_->sbumpc();
  if (c == Traits::eof()) {
    atEnd_ = true;
    return false;
  }
  std::size_t length = 0;
  while (c != Traits::eof() && !isSpace(c)) {
    // Beyond this a word is refused anyway; a text without white space (a
    // binary file) must not be held whole.
    if (out.size() < StoredWordLimit) out.push_back(static_cast<char>(c));
    // Nor read for ever: a device such as /dev/zero never ends its word.
    if (++length > MaxLineBytes) {
      diagnostics.warn("Word longer than %zu bytes in line %u: the model is read no further",
                       MaxLineBytes, unsigned{modelLine});
      failed_ = true;
      return false;
    }
    c = buffer_->sbumpc();
  }
  if (c == Traits::eof()) atEnd_ = true;
  // Editors on some systems start a text with a byte-order mark.
  if (firstWord_ && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
  firstWord_ = false;
  return true;
}

bool ModelStream::number(std::string& text) {
  if (word(text)) return true;
  // A number field at the end of the text: the entity is incomplete.
  failed_ = true;
  return false;
}

bool ModelStream::readUnsigned(std::uint16_t& value) {
  std::string text;
  if (!number(text)) return false;
  std::size_t i = (text.size() > 1 && text[0] == '+') ? 1 : 0;
  unsigned long v = 0;
  bool ok = i < text.size();
  for (; ok && i < text.size(); ++i) {
    const char c = text[i];
    ok = c >= '0' && c <= '9';
    if (ok) v = v * 10 + static_cast<unsigned long>(c - '0');
    ok = ok && v <= 0xffff;
  }
  if (!ok) {
    diagnostics.warn("Bad number in line %u: '%s'", unsigned{modelLine}, text.c_str());
    failed_ = badNumber_ = true;
    return false;
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

bool ModelStream::readReal(double& value) {
  std::string text;
  if (!number(text)) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') ++first;
  double v = 0.0;
  const auto result = std::from_chars(first, last, v, std::chars_format::general);
  bool ok = result.ptr == last && first != last;
  if (ok && result.ec == std::errc::result_out_of_range && underflows(text))
    v = 0.0;
  else if (result.ec != std::errc())
    ok = false;
  if (!ok || !std::isfinite(v)) {
    diagnostics.warn("Bad number in line %u: '%s'", unsigned{modelLine}, text.c_str());
    failed_ = badNumber_ = true;
    return false;
  }
  value = v;
  return true;
}

bool ModelStream::readPoint(Vector3& p) {
  Vector3 q;
  if (!readReal(q.x) || !readReal(q.y) || !readReal(q.z)) return false;
  p = q;
  return true;
}

void ModelStream::reportIncomplete(const char* entityName) const {
  if (badNumber_) return;
  diagnostics.warn("Incomplete %s at the end of the model in line %u", entityName,
                   unsigned{modelLine});
}

bool ModelStream::tooLong(const std::string& text) const {
  if (text.size() <= MaxWordLength) return false;
  diagnostics.warn("Word longer than %u characters in line %u",
                   static_cast<unsigned>(MaxWordLength), unsigned{modelLine});
  return true;
}

}  // namespace veltrox
