// A growable zero-terminated text with the operations the parameter file,
// the run settings and the results writers use on keys, values and file
// names. Appending and inserting grow the buffer to one and a half times the
// needed length; assigning takes exactly the needed length; nothing shrinks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/t_object.h"

namespace veltrox {

class TString : public TObject {
 public:
  // Empty, without a buffer.
  TString() = default;
  // Starts without a buffer and assigns the text: the capacity is the text's
  // length, or 7 for an empty text.
  TString(const char* text);         // NOLINT(google-explicit-constructor)
  TString(const std::string& text);  // NOLINT(google-explicit-constructor)
  TString(const TString& other);
  TString(TString&& other) noexcept;
  TString& operator=(const TString& other);
  TString& operator=(TString&& other) noexcept;
  TString& operator=(const char* text) { return assign(text); }
  TString& operator=(const std::string& text) { return assign(text.c_str()); }
  ~TString() override = default;

  const char* nameOf() const override { return "TString"; }
  bool isA(const TObject& other) const override;
  // Reads one line (its LF or CR LF end consumed, not stored) and assigns
  // it; true when the line is not empty.
  bool read(std::istream& in) override;
  // Writes the text without a line end.
  bool write(std::ostream& out) const override;
  // Byte order as unsigned characters: -1, 0 or +1. Other objects compare
  // as their TObject answer.
  int compare(const TObject& other) const override;

  const char* c_str() const { return text_ ? text_.get() : ""; }
  std::string str() const { return std::string(c_str()); }
  std::string_view view() const { return std::string_view(c_str()); }
  std::size_t length() const;
  bool empty() const { return !text_ || text_[0] == '\0'; }
  // Characters the buffer holds, not counting the terminating zero.
  std::uint32_t capacity() const { return capacity_; }

  // A buffer of n + 1 bytes replaces the old one; with keep, n grows to
  // n * 3 / 2 and the old text is copied, without keep the text is emptied.
  void reserve(std::uint32_t n, bool keep);
  // The writable buffer, grown (keeping the text) to at least n characters
  // unless n is NoIndex.
  char* buffer(unsigned n);

  TString& assign(const char* text);
  TString& append(const char* text);
  TString& append(char c);
  // Inserts before the character at `position` (clamped to the end).
  TString& insert(const char* text, unsigned position);
  // Removes every character that occurs in `set`.
  TString& removeChars(const char* set);
  // NoIndex: the leading spaces (the space character only); otherwise the
  // first n characters, or all of them.
  TString& dropLeft(unsigned n);
  // NoIndex: the trailing spaces; otherwise the last n characters, or all.
  TString& dropRight(unsigned n);
  // Position of the first `c` at or after `from`, or NoIndex.
  unsigned find(char c, unsigned from = 0) const;
  // Position of the last `c`, or NoIndex.
  unsigned findLast(char c) const;
  // ASCII letters only, whatever the process's locale.
  TString& toLower();

  // The part after the last "\", else after the last "/", else after the
  // first ":", else the whole text. Points into this string.
  const char* fileName() const;
  // The part of fileName() after its last ".", or the empty text at the end.
  // Points into this string.
  const char* extension() const;
  // Replaces the extension and its dot (an ext without a leading "." gets
  // one; an empty ext only removes the old extension).
  TString& setExtension(const char* ext);

  char operator[](std::size_t i) const { return c_str()[i]; }

  friend bool operator==(const TString& a, const TString& b) { return a.view() == b.view(); }
  friend bool operator==(const TString& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const TString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TString& a, const std::string& b) { return a.view() == b; }

 private:
  bool overlaps(const char* text) const;

  std::unique_ptr<char[]> text_;
  std::uint32_t capacity_ = 0;
};

// The string that holds a file name or a path, on which the path operations
// are used. Its class name is still "TString".
class TFileName : public TString {
 public:
  using TString::TString;
  using TString::operator=;
  TFileName() = default;
  TFileName(const TString& s) : TString(s) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace veltrox
