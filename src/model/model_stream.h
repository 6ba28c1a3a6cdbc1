// The reading context of one model file: the words of the text stream, the
// numbers they hold and the model line counter that messages carry. The
// counter counts keywords, not line ends (see EntityList::read).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/diagnostics.h"
#include "foundation/geometry.h"

namespace veltrox {

// How deep lists (groups and walls) may be nested.
inline constexpr unsigned MaxListDepth = 1000;

class ModelStream {
 public:
  // Messages of the model go to `diagnostics`.
  ModelStream(std::istream& in, Diagnostics& diagnostics);

  Diagnostics& diagnostics;

  // The model line: 1 for the top keyword, one more for every entity and
  // every "End" of a nested list. 16-bit, as the messages report it.
  std::uint16_t modelLine = 0;

  // The next word (white space: space, tab, CR, LF, VT, FF). False at the
  // end of the text or once reading has failed. A word longer than the
  // format allows is consumed whole but only its first 512 characters are
  // kept; tooLong() tells the caller to reject it.
  bool word(std::string& out);
  // Unsigned 16-bit decimal integer (digits, an optional "+").
  bool readUnsigned(std::uint16_t& value);
  // Finite decimal real; "nan", "inf" and values beyond the double range
  // are not numbers.
  bool readReal(double& value);
  bool readPoint(Vector3& p);

  // Lists nested in one another while reading; deeper nesting than
  // MaxListDepth ends the reading of the model, so that a hostile file can
  // not exhaust the stack of the reader or of the destructors.
  unsigned listDepth = 0;
  // Ends the reading after a problem that has been warned about.
  void stop() { failed_ = badNumber_ = true; }

  // A field that was not a number, or the end of the text inside an entity,
  // fails the stream: every further read answers false.
  bool failed() const { return failed_; }
  bool atEnd() const { return atEnd_; }
  // Warns about an entity whose fields ran into the end of the text (a bad
  // number has been warned about already). For the entities' read.
  void reportIncomplete(const char* entityName) const;
  // Warns and answers true when a word exceeds the 79 characters of the
  // format.
  bool tooLong(const std::string& word) const;

 private:
  bool number(std::string& text);
  std::streambuf* buffer_;
  bool failed_ = false;
  bool atEnd_ = false;
  bool badNumber_ = false;
  bool firstWord_ = true;
};

}  // namespace veltrox
