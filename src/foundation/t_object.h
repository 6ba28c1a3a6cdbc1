// The root of the small object family: objects that know their class name and
// can read and write themselves from text streams and files. Code dispatches
// on the class name rather than on run-time type information.
#pragma once

#include <iosfwd>
#include <string>

namespace veltrox {

// Reserved throughout the string and array classes for "none" (no position
// found, no index given) and "all of them".
inline constexpr unsigned NoIndex = 0xffff;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;

  virtual const char* nameOf() const { return "TObject"; }
  // True when the other object's class is this class or one of its bases.
  virtual bool isA(const TObject& other) const;
  virtual bool isValid() const { return true; }
  virtual bool read(std::istream& in);
  virtual bool write(std::ostream& out) const;
  // Opens the file as text, reads through read() and closes it again.
  virtual bool load(const std::string& fileName);
  // Creates or truncates the file and writes through write(); true when
  // write() succeeded and the stream shows no error.
  virtual bool save(const std::string& fileName) const;
  virtual int compare(const TObject& other) const;
};

}  // namespace veltrox
