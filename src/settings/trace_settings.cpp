#include "settings/trace_settings.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "foundation/diagnostics.h"
#include "foundation/number_text.h"
#include "foundation/parameter_file.h"
#include "settings/key_table.h"

namespace veltrox {

namespace {

constexpr const char* ProgramTitle = "Veltrox Trace";
// Word 0 is the program title; this many words may follow it.
constexpr std::size_t MaxWords = 63;

bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Cuts a command line into words: white space separates them, and a word
// that starts with a double or a single quote runs to the next occurrence of
// the same quote, which is not part of it.
std::vector<std::string> splitWords(const char* line) {
  std::vector<std::string> words;
  const char* p = line ? line : "";
  while (*p && words.size() < MaxWords) {
    while (*p && isWhiteSpace(*p)) ++p;
    if (!*p) break;
    const char* end;
    if (*p == '"' || *p == '\'') {
      const char quote = *p++;
      end = p;
      while (*end && *end != quote) ++end;
    } else {
      end = p;
      while (*end && !isWhiteSpace(*end)) ++end;
    }
    words.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  return words;
}

bool isSwitch(const std::string& word) {
#ifdef _WIN32
  return !word.empty() && (word[0] == '-' || word[0] == '/');
#else
  // On POSIX a word that starts with "/" is an absolute path.
  return !word.empty() && word[0] == '-';
#endif
}

std::string keyLine(const char* key, const std::string& value) {
  std::string line(key);
  line.resize(std::max<std::size_t>(line.size(), 15), ' ');
  return line + "= " + value + "\n";
}

}  // namespace

const char* energyRuleName(EnergyRule rule) {
  return rule == EnergyRule::Literal ? "Literal" : "Physical";
}

EnergyRule energyRuleFromText(const std::string& text) {
  std::string word;
  for (char c : text) {
    if (isWhiteSpace(c)) break;
    word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return word == "literal" ? EnergyRule::Literal : EnergyRule::Physical;
}

EnergyRule energyRulesOfResults(ParameterFile& results) {
  if (results.indexOf("EnergyRules") == NoIndex) return EnergyRule::Literal;
  return energyRuleFromText(results.getText("EnergyRules", "Literal"));
}

const std::string& usageText() {
  static const std::string text = std::string(ProgramTitle) + " parameters:\n" + switchSynopsis() +
                                  "\n" + switchLines("", "\t");
  return text;
}

TraceSettings::TraceSettings() {
  ModelFile.reserve(256, false);
  for (const SettingKey& key : settingKeys())
    if (key.read && key.defaultText) key.read(*this, key.defaultText);
  // Alfa and Beta come from the first read of a parameter file.
  Beta = -1.0;
}

void TraceSettings::setTemperature(double degrees) {
  Temperature = degrees;
  SoundSpeed = 20.05 * std::sqrt(degrees + 273.16);
}

std::string TraceSettings::unusableValue() const {
  if (!std::isfinite(Temperature) || Temperature <= -273.15)
    return "Temperature " + formatGeneral(Temperature) +
           " C is not a temperature above absolute zero (-273.15 C)";
  if (!(Precision > 0.0))
    return "Precision " + formatGeneral(Precision) + " s is not a time above zero";
  if (!std::isfinite(Time)) return "Time " + formatGeneral(Time) + " s is not a number of seconds";
  return {};
}

void TraceSettings::setModelFile(const char* path) {
  ModelFile = path;
#ifdef _WIN32
  ModelFile.toLower();
#endif
}

int TraceSettings::readParameters(ParameterFile& file) {
  const int found = file.findParagraph("Parameters");
  for (const SettingKey& key : settingKeys()) {
    if (!key.read) continue;
    if (key.defaultText)
      key.read(*this, file.getText(key.name, key.defaultText));
    else if (file.indexOf(key.name) != NoIndex)
      key.read(*this, file.getText(key.name, ""));
  }
  return found;
}

int TraceSettings::parseCommandLine(const char* commandLine, Diagnostics& diagnostics) {
  const std::vector<std::string> words = splitWords(commandLine);
  if (words.empty()) return showUsage("", diagnostics);
  for (const std::string& word : words) {
    if (!isSwitch(word)) {
      TFileName name(word);
#ifdef _WIN32
      name.setExtension("RAY");
#else
      name.setExtension("ray");
#endif
      setModelFile(name.c_str());
      continue;
    }
    const SettingKey* key = keyOfSwitch(word.size() > 1 ? word[1] : '\0');
    if (!key) return showUsage("Invalid parameter: " + word.substr(1) + "\n", diagnostics);
    key->readSwitch(*this, word.size() > 2 ? word.c_str() + 2 : "");
  }
  return 1;
}

int TraceSettings::showUsage(const std::string& invalid, Diagnostics& diagnostics) {
  // The usage text is longer than a formatted message may be, so it goes
  // whole.
  diagnostics.error(invalid + usageText());
  return 0;
}

void TraceSettings::writeParameters(std::ostream& out) const {
  std::string block = "[Parameters]\n";
  for (const SettingKey& key : settingKeys()) {
    if (!key.write) continue;
    const std::string value = key.write(*this);
    if (!value.empty()) block += keyLine(key.name, value);
  }
  block += "\n";
  out << block;
  out.flush();
}

std::string TraceSettings::versionText() const {
  return formatFixed(Version, 1);
}

std::string TraceSettings::formatText() const {
  return formatFixed(Format, 1);
}

}  // namespace veltrox
