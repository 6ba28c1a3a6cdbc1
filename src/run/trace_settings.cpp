#include "run/trace_settings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/output_file.h"
#include "run/messages.h"
#include "run/parameter_file.h"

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

std::int32_t saturateToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

float toFloat(double value) {
  if (std::isnan(value)) return 0.0f;
  return static_cast<float>(
      std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

double atLeastFive(double humidity) {
  return humidity < 5.0 ? 5.0 : humidity;
}

std::string keyLine(const char* key, const std::string& value) {
  std::string line(key);
  line.resize(std::max<std::size_t>(line.size(), 15), ' ');
  return line + "= " + value + "\n";
}

const char* onOff(std::int32_t flag) {
  return flag ? "On" : "Off";
}

const char* historyWord(std::int32_t history) {
  if (history == -1) return "Time dependent";
  if (history == 0) return "Direct wave";
  return history > 1 ? "Reflections" : "Reflection";
}

// Bijective base 26 ("a" is 1, "z" 26, "aa" 27): the letters in front of the
// last letter of a source tag.
std::string leadingLetters(unsigned n) {
  std::string letters;
  while (n > 0) {
    --n;
    letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return letters;
}

// The rule named by the key's text; anything but "Literal" (in any case)
// is the physical rule, the default.
EnergyRule energyRuleFromText(const std::string& text) {
  std::string word;
  for (char c : text) {
    if (isWhiteSpace(c)) break;
    word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return word == "literal" ? EnergyRule::Literal : EnergyRule::Physical;
}

}  // namespace

const char* energyRuleName(EnergyRule rule) {
  return rule == EnergyRule::Literal ? "Literal" : "Physical";
}

EnergyRule energyRulesOfResults(ParameterFile& results) {
  if (results.indexOf("EnergyRules") == NoIndex) return EnergyRule::Literal;
  return energyRuleFromText(results.getText("EnergyRules", "Literal"));
}

const std::string& usageText() {
  static const std::string text =
      std::string(ProgramTitle) +
      " parameters:\n"
      "filename[.ray] -Ab -Bb -Cn -Dn -Eb -Fn -Hn -Kn -Ln -Pn -Sn -Tn -Un\n"
      "Ab\tsave the results in a separate file for each source\n"
      "Bb\tdisable/enable generation of speaker Balloon file\n"
      "Cn\ttemperature in Celsius grades (default=20)\n"
      "Dn\tcalculate Diffraction for 0, 1 or 2 edges\n"
      "Eb\tdisable/enable logging of Escaped rays\n"
      "Fn\tsave results in the Format of version n\n"
      "Hn\tmaximun rays History (-1 = time)\n"
      "Ln\tLevel of balloon subdivision\n"
      "Nb\tdisable/enable diffusion\n"
      "Pn\tPrecision of time classes\n"
      "Rn\tRandomize after nth specular reflection\n"
      "Sn\tSave hit of level <= n\n"
      "Tn\tfollow rays for a Time of n seconds\n"
      "Un\thUmidity (1-100)\n";
  return text;
}

std::string sourceTag(std::uint16_t source) {
  const std::string front = source <= 25 ? std::string("_") : leadingLetters(source / 26);
  return "_" + front + static_cast<char>('a' + source % 26);
}

TraceSettings::TraceSettings() {
  ModelFile.reserve(256, false);
  setTemperature(20.0);
}

TraceSettings::~TraceSettings() {
  closeHitFile();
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
  Level = truncateToInt32(file.getNumber("Level", 0));
  Time = file.getNumber("Time", 1);
  Precision = file.getNumber("Precision", 0.001);
  History = truncateToInt32(file.getNumber("History", -1));
  Humidity = atLeastFive(file.getNumber("Humidity", 50));
  setTemperature(file.getNumber("Temperature", 20));
  const double alfa = file.getNumber("Alfa", 1.6);
  const double beta = file.getNumber("Beta", 0.4);
  // Alfa and Beta come from the first read only (Beta is -1 until then),
  // unless a file stored a negative Beta.
  if (Beta < 0) {
    Beta = beta;
    Alfa = alfa;
  }
  SaveAll = file.getFlag("SaveAll", 1);
  Diffraction = truncateToUint16(file.getNumber("Diffraction", 1));
  Format = toFloat(file.getNumber("Format", 1));
  ErrorLog = file.getFlag("ErrorLog", 0);
  HitLevel = truncateToInt32(file.getNumber("HitLevel", -1));
  RandomizeAfter = truncateToInt32(file.getNumber("RandomizeAfter", -1));
  SaveDiffuseHits = file.getFlag("SaveDiffuseHits", 0);
  Diffusion = file.getFlag("Diffusion", 1);
  EnergyRules = energyRuleFromText(file.getText("EnergyRules", "Physical"));
  LateRain = file.getFlag("LateRain", 1);
  Threads = truncateToInt32(file.getNumber("Threads", 0));
  if (file.indexOf("Author") != NoIndex) Author = file.getText("Author", "");
  return found;
}

int TraceSettings::parseCommandLine(const char* commandLine) {
  const std::vector<std::string> words = splitWords(commandLine);
  bool showUsage = words.empty();
  std::string invalid;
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
    const char letter = word.size() > 1 ? word[1] : '\0';
    const char* value = word.size() > 2 ? word.c_str() + 2 : "";
    const std::int64_t integer = leadingInteger(value);
    const std::int32_t flag = integer != 0 ? 1 : 0;
    switch (letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter) {
      case 'A':
        SaveAll = flag;
        break;
      case 'B':
        Balloon = flag;
        break;
      case 'C':
        setTemperature(leadingNumber(value));
        break;
      case 'D':
        Diffraction = static_cast<std::uint16_t>(integer);
        break;
      case 'E':
        ErrorLog = flag;
        break;
      case 'F':
        Format = toFloat(leadingNumber(value));
        break;
      case 'H':
        History = saturateToInt32(integer);
        break;
      case 'L':
        Level = saturateToInt32(integer);
        break;
      case 'N':
        Diffusion = flag;
        break;
      case 'P':
        Precision = leadingNumber(value);
        break;
      case 'R':
        RandomizeAfter = saturateToInt32(integer);
        break;
      case 'S':
        HitLevel = saturateToInt32(integer);
        break;
      case 'T':
        Time = leadingNumber(value);
        break;
      case 'U':
        Humidity = atLeastFive(leadingNumber(value));
        break;
      default:
        invalid = "Invalid parameter: " + word.substr(1) + "\n";
        showUsage = true;
        break;
    }
    if (showUsage) break;
  }
  if (!showUsage) return 1;
  // The usage text is longer than a formatted message may be, so it goes to
  // the box whole.
  showErrorText(invalid + usageText());
  return 0;
}

void TraceSettings::writeParameters(std::ostream& out) const {
  std::string block = "[Parameters]\n";
  block += keyLine("Level", std::to_string(Level));
  block += keyLine("Time", formatGeneral(Time) + " s");
  block += keyLine("Precision", formatGeneral(Precision) + " s");
  block += keyLine("History", std::to_string(History) + " " + historyWord(History));
  block += keyLine("Humidity", formatGeneral(Humidity) + " %");
  block += keyLine("Temperature", formatGeneral(Temperature) + " C");
  block += keyLine("SoundSpeed", formatGeneral(SoundSpeed) + " m/s");
  block += keyLine("Alfa", formatGeneral(Alfa));
  block += keyLine("Beta", formatGeneral(Beta));
  block += keyLine("Diffraction", std::to_string(Diffraction));
  block += keyLine("Diffusion", onOff(Diffusion));
  block += keyLine("Format", formatText());
  block += keyLine("ErrorLog", onOff(ErrorLog));
  block += keyLine("HitLevel", std::to_string(HitLevel));
  block += keyLine("RandomizeAfter", std::to_string(RandomizeAfter));
  block += keyLine("SaveAll", onOff(SaveAll));
  if (EnergyRules == EnergyRule::Physical) {
    block += keyLine("EnergyRules", energyRuleName(EnergyRules));
    block += keyLine("LateRain", onOff(LateRain));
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

std::string TraceSettings::resultsFileName(std::uint16_t source) const {
  TFileName name(ModelFile);
  name.setExtension(SaveAll ? sourceTag(source).c_str() : "___");
  return name.str();
}

std::string TraceSettings::hitFileName(std::uint16_t source) const {
  TFileName name(resultsFileName(source));
  char* text = name.buffer(NoIndex);
  text[name.extension() - name.c_str()] = '@';
  return name.str();
}

void TraceSettings::openHitFile(std::uint16_t source) {
  closeHitFile();
  const std::string name = hitFileName(source);
  const bool fresh = source == 0 || SaveAll;
  // A link at the name is replaced, never written through.
  hitFile = openOutputFile(name, !fresh);
  if (!hitFile) fatalError("Can't create %s", name.c_str());
  hitSource = source;
  std::setvbuf(hitFile, nullptr, _IOFBF, 4096);
}

void TraceSettings::closeHitFile() {
  if (hitFile) std::fclose(hitFile);
  hitFile = nullptr;
}

}  // namespace veltrox
