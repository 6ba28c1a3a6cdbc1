#include "foundation/bounded_line.h"

namespace veltrox {

namespace {

using Traits = std::streambuf::traits_type;

bool readLine(std::istream& in, std::string& line, std::size_t limit) {
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(line.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
      return !line.empty();
    }
    if (c == '\n') return true;
    if (line.size() == limit) {
      in.setstate(std::ios::failbit);
      return false;
    }
    line.push_back(Traits::to_char_type(c));
  }
}

bool skipPast(std::istream& in, char mark, std::size_t limit) {
  std::streambuf* buffer = in.rdbuf();
  for (std::size_t n = 0; n <= limit; ++n) {
    const int c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return false;
    }
    if (c == mark) return true;
  }
  in.setstate(std::ios::failbit);
  return false;
}

// A buffer that fails to read (a folder opened as a file) throws; a stream
// read reports that as its bad state, and so do these.
template <typename Read>
bool guarded(std::istream& in, Read read) {
  try {
    return read();
  } catch (...) {
    in.setstate(std::ios::badbit);
    return false;
  }
}

}  // namespace

bool readBoundedLine(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  const std::istream::sentry ready(in, true);
  if (!ready) return false;
  return guarded(in, [&] { return readLine(in, line, limit); });
}

bool skipPastBounded(std::istream& in, char mark, std::size_t limit) {
  if (!in.rdbuf() || !in.good()) return false;
  return guarded(in, [&] { return skipPast(in, mark, limit); });
}

}  // namespace veltrox
