// The one table of the run's parameters. Each row is a key of [Parameters]
// in VELTROX.INI and in results files, or a switch of the Trace command line,
// or both: how its value is read from the file (or taken from its default),
// how it is taken from its switch, how it is written back, and the line that
// explains the switch. The usage text, the command's help, the reading of the
// parameter file and the [Parameters] block of results files all go through
// it, so a new parameter is one row here, the TraceSettings field it sets
// (named after the key) and the code that uses its value.
#pragma once

#include <span>
#include <string>

namespace veltrox {

class TraceSettings;

struct SettingKey {
  // The key in [Parameters]; null for a switch without a key (-B).
  const char* name;
  // The switch letter, 0 for a key without a switch.
  char letter;
  // 'b' for a switch that is off (0) or on, 'n' for one that takes a number.
  char kind;
  // The value text of a key the file does not hold; null: such a key is
  // left as it is.
  const char* defaultText;
  // From the file's value text (or the default); null: not read.
  void (*read)(TraceSettings& settings, const char* text);
  // From the switch's value, the text after the letter; null: no switch.
  void (*readSwitch)(TraceSettings& settings, const char* value);
  // The value text written into [Parameters]; null, or an empty text: the key
  // is not written.
  std::string (*write)(const TraceSettings& settings);
  // What the switch does, for the usage text and the command's help.
  const char* help;
  // Named in the synopsis line of the usage text ("-Ab -Bb ...").
  bool inSynopsis = true;
};

// The rows in the order [Parameters] is written.
std::span<const SettingKey> settingKeys();
// The row of a switch letter (either case), or null.
const SettingKey* keyOfSwitch(char letter);

// One line per switch in letter order: indent, letter and kind, separator,
// help ("Ab\tsave the results ..." in the usage text).
std::string switchLines(const char* indent, const char* separator);
// The synopsis line of the usage text: "filename[.ray]" and the switches
// the rows name there, in letter order.
std::string switchSynopsis();

}  // namespace veltrox
