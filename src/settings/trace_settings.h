// The parameters of a run as plain values, named after the keys of the
// parameter file. The library keeps one, built with its defaults at attach,
// filled from VELTROX.INI and changed by each Trace command line (nothing
// resets it); each call hands a copy of it down. Which key or switch sets
// which field, and how, is the key table's (key_table.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/t_string.h"

namespace veltrox {

class Diagnostics;
class ParameterFile;

// How energy travels. Physical, the default: each pyramid carries its share
// of the source's power, scattered energy rains on the receivers from the
// reflection points as from Lambert sources, air absorbs as ISO 9613-1 says
// and the lateral sums follow ISO 3382-1. Literal: the rules of the file
// format as written (the whole emission in every pyramid, scattered energy
// delivered to receivers outside it, the 1.7e-9 f² air rule, lateral angles
// in the horizontal plane), kept so that stored results can be reproduced.
enum class EnergyRule : std::int32_t { Literal = 0, Physical = 1 };

// "Physical" or "Literal".
const char* energyRuleName(EnergyRule rule);
// The rule named by a key's text: anything but "Literal" (in any case) is
// the physical rule, the default.
EnergyRule energyRuleFromText(const std::string& text);
// The rules a results file was traced under, its [Parameters] paragraph
// found: a file without the key holds literal results.
EnergyRule energyRulesOfResults(ParameterFile& results);

// The usage text shown for an empty command line or an invalid switch.
const std::string& usageText();

// Sources 0 to 65535 have tags of their own; a model with more could not
// name each one's files apart.
inline constexpr std::uint32_t MaxSources = 65536;

class TraceSettings {
 public:
  // The defaults of the key table, with Beta at -1 until the first
  // readParameters; the library reads VELTROX.INI into them at attach.
  TraceSettings();

  // Loads [Parameters] and stores every key (the defaults for missing keys).
  // 1 when the paragraph was found, else 0.
  int readParameters(ParameterFile& file);
  // A file name sets the model file, switches overwrite single parameters.
  // 1 when the line held a word and every switch was valid; 0 after showing
  // the usage text as an error.
  int parseCommandLine(const char* commandLine, Diagnostics& diagnostics);
  // The [Parameters] block of a results file, then an empty line.
  void writeParameters(std::ostream& out) const;
  // The [Version] block that opens every results file.
  void writeVersion(std::ostream& out) const;

  void setTemperature(double degrees);
  // Empty when the settings can be traced with; otherwise the message that
  // names the first value no run can use (a temperature at or below
  // absolute zero, a Precision that is not above zero, a Time or
  // temperature that is not a finite number).
  std::string unusableValue() const;
  // Stores the model path. A Windows build lowers it; on POSIX its case is
  // kept, since another case names another file.
  void setModelFile(const char* path);

  // Version with one decimal ("1.6"); Format with one decimal ("1.0").
  std::string versionText() const;
  std::string formatText() const;

  // The fields named after keys are read and written through the key table,
  // which also gives their defaults; the zeros here are only their values
  // before the constructor has applied those.
  double Version = 1.6;
  // From the key "Author" of [Parameters]; empty until set. Not written
  // back by writeParameters.
  std::string Author;
  TFileName ModelFile;
  // Stored as given. The pyramid count is 8 << (Level mod 32): the tracer
  // refuses Levels of 28 and more instead of allocating a huge stack.
  std::int32_t Level = 0;
  std::int32_t History = 0;
  std::int32_t HitLevel = 0;
  std::int32_t ErrorLog = 0;
  std::int32_t Balloon = 0;
  std::int32_t SaveAll = 0;
  // Stored as given, zero and negative included: the receivers' histograms
  // guard them so that no class index leaves the histogram.
  double Time = 0.0;
  double Precision = 0.0;
  double Humidity = 0.0;
  double Temperature = 0.0;
  double SoundSpeed = 0.0;
  float Format = 0.0f;
  double Alfa = 0.0;
  double Beta = -1.0;
  std::uint16_t Diffraction = 0;
  std::int32_t RandomizeAfter = 0;
  std::int32_t Diffusion = 0;
  std::int32_t SaveDiffuseHits = 0;
  // Key EnergyRules, Physical by default; a results file without the key was
  // traced under the literal rules, so the key is written only for the
  // physical ones.
  EnergyRule EnergyRules = EnergyRule::Literal;
  // Under the physical rules, a pyramid grown wide against the room hands
  // all its energy to diffuse rain (key LateRain, On by default; Off keeps
  // late specular patterns such as a flutter echo, at the cost of a higher
  // Level).
  std::int32_t LateRain = 0;
  // Threads tracing the pyramids: 0 for every core, 1 for the run's own
  // thread only. Read from [Parameters], never written to a results file:
  // the results do not depend on it.
  std::int32_t Threads = 0;

 private:
  // Shows the usage text, after the invalid switch when there is one.
  static int showUsage(const std::string& invalid, Diagnostics& diagnostics);
};

}  // namespace veltrox
