// Reader of the INI-like text files of the system (the parameter file,
// results files, the list file of a sum): paragraphs that start with a
// header line "[Name]", followed by lines "Key = Value".
//
// A ParameterFile is a text input stream (classic locale) that can, in
// addition, load the key/value lines of named paragraphs into a table and
// answer look-ups by key with a default. Its users also read from it
// directly, line by line or number by number.
#pragma once

#include <fstream>
#include <string>

#include "foundation/diagnostics.h"
#include "foundation/pointer_array.h"
#include "foundation/t_string.h"

namespace veltrox {

class ParameterFile : public std::ifstream {
 public:
  // Opens the file for reading. An empty or missing path stands for the
  // first name ever given (in practice the parameter file); the first
  // non-empty path given is remembered. When the file cannot be opened,
  // "Can't find file %s" is shown and the stream is left failed, so that
  // every read fails; the object exists in either case. Its messages go to
  // `diagnostics`.
  ParameterFile(const char* path, Diagnostics& diagnostics);
  ParameterFile(const std::string& path, Diagnostics& diagnostics)
      : ParameterFile(path.c_str(), diagnostics) {}

  // Appends the key/value lines of the paragraph [name] (letter case
  // ignored) to the table and positions the stream at the paragraph's first
  // line. A file must begin with a header line. When the loading reaches
  // the end of the file the stream stays failed, so later searches on the
  // same object report their paragraph missing. Returns 1, or 0 after
  // showing "Can't find the paragraph [%s]".
  int findParagraph(const char* name);

  // Index of the first entry whose key equals `key` exactly, or NoIndex.
  unsigned indexOf(const char* key) const;
  // The value text, or the default when the key is not in the table (a key
  // present with an empty value gives the empty text).
  const char* getText(const char* key, const char* defaultText) const;
  // The leading decimal number of the value, or the default when absent.
  double getNumber(const char* key, double defaultValue) const;
  // 1 when the value (or "1"/"0" for a default of on/off) is one of "1",
  // "On", "True", "Yes", "Ok" in any letter case, else 0.
  int getFlag(const char* key, int defaultOn) const;
  // 1 when the text is one of those words, else 0.
  static int flagOf(const char* text);

  // Reads and drops characters up to and including the next line feed; the
  // end of the file first is the fatal error "Unexpected End of File".
  void skipLine();
  // Moves just after the next "=" and returns 1. A "[" or the end of the
  // file first moves the stream to its end (so later reads fail) and
  // returns 0.
  int skipToValue();

  // The current local date and time in the given strftime format (classic
  // locale, at most 126 characters). Valid until the next timeText.
  static const char* timeText(const char* format);

  // Where the messages of the file and of its readers go.
  Diagnostics& diagnostics() const { return diagnostics_; }

  // The first non-empty name ever given; reset when the library is attached
  // afresh.
  static const std::string& rememberedName();
  static void forgetRememberedName();

  // The keys of the loaded lines in the order they were loaded, and the
  // value of each at the same index. The table only grows.
  PointerArray<TString> keys;
  PointerArray<TString> values;

 private:
  // One line without its line end (LF or CR LF); false when the read fails.
  bool readLine(std::string& line);
  // After a blank line has ended a paragraph: warns once, naming the file,
  // the line and the first key of the paragraph that is left unread.
  void warnOfKeysAfterBlank(const char* paragraph, unsigned blankLine);

  std::string name_;
  Diagnostics& diagnostics_;
};

}  // namespace veltrox
