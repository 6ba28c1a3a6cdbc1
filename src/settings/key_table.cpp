#include "settings/key_table.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "foundation/number_text.h"
#include "foundation/parameter_file.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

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

// A switch's flag: its value read as a whole number, on unless 0.
std::int32_t switchFlag(const char* value) {
  return leadingInteger(value) != 0 ? 1 : 0;
}
std::int32_t switchInt32(const char* value) {
  return saturateToInt32(leadingInteger(value));
}
std::int32_t fileInt32(const char* text) {
  return truncateToInt32(leadingNumber(text));
}

std::string onOff(std::int32_t flag) {
  return flag ? "On" : "Off";
}
std::string seconds(double value) {
  return formatGeneral(value) + " s";
}

const char* historyWord(std::int32_t history) {
  if (history == -1) return "Time dependent";
  if (history == 0) return "Direct wave";
  return history > 1 ? "Reflections" : "Reflection";
}

bool physical(const TraceSettings& s) {
  return s.EnergyRules == EnergyRule::Physical;
}

using S = TraceSettings;

// Alfa and Beta come from the first read only (Beta is -1 until then),
// unless a file stored a negative Beta: Alfa's row, read first, sees the
// Beta of before the read too.
const SettingKey Keys[] = {
    {"Level", 'L', 'n', "0", [](S& s, const char* t) { s.Level = fileInt32(t); },
     [](S& s, const char* v) { s.Level = switchInt32(v); },
     [](const S& s) { return std::to_string(s.Level); }, "Level of balloon subdivision"},
    {"Time", 'T', 'n', "1", [](S& s, const char* t) { s.Time = leadingNumber(t); },
     [](S& s, const char* v) { s.Time = leadingNumber(v); },
     [](const S& s) { return seconds(s.Time); }, "follow rays for a Time of n seconds"},
    {"Precision", 'P', 'n', "0.001", [](S& s, const char* t) { s.Precision = leadingNumber(t); },
     [](S& s, const char* v) { s.Precision = leadingNumber(v); },
     [](const S& s) { return seconds(s.Precision); }, "Precision of time classes"},
    {"History", 'H', 'n', "-1", [](S& s, const char* t) { s.History = fileInt32(t); },
     [](S& s, const char* v) { s.History = switchInt32(v); },
     [](const S& s) { return std::to_string(s.History) + " " + historyWord(s.History); },
     "maximun rays History (-1 = time)"},
    {"Humidity", 'U', 'n', "50",
     [](S& s, const char* t) { s.Humidity = atLeastFive(leadingNumber(t)); },
     [](S& s, const char* v) { s.Humidity = atLeastFive(leadingNumber(v)); },
     [](const S& s) { return formatGeneral(s.Humidity) + " %"; }, "hUmidity (1-100)"},
    {"Temperature", 'C', 'n', "20", [](S& s, const char* t) { s.setTemperature(leadingNumber(t)); },
     [](S& s, const char* v) { s.setTemperature(leadingNumber(v)); },
     [](const S& s) { return formatGeneral(s.Temperature) + " C"; },
     "temperature in Celsius grades (default=20)"},
    // Follows from the temperature; written for the reader of the file.
    {"SoundSpeed", 0, 0, nullptr, nullptr, nullptr,
     [](const S& s) { return formatGeneral(s.SoundSpeed) + " m/s"; }, nullptr},
    {"Alfa", 0, 0, "1.6",
     [](S& s, const char* t) {
       if (s.Beta < 0) s.Alfa = leadingNumber(t);
     },
     nullptr, [](const S& s) { return formatGeneral(s.Alfa); }, nullptr},
    {"Beta", 0, 0, "0.4",
     [](S& s, const char* t) {
       if (s.Beta < 0) s.Beta = leadingNumber(t);
     },
     nullptr, [](const S& s) { return formatGeneral(s.Beta); }, nullptr},
    {"Diffraction", 'D', 'n', "1",
     [](S& s, const char* t) { s.Diffraction = truncateToUint16(leadingNumber(t)); },
     [](S& s, const char* v) { s.Diffraction = static_cast<std::uint16_t>(leadingInteger(v)); },
     [](const S& s) { return std::to_string(s.Diffraction); },
     "calculate Diffraction for 0, 1 or 2 edges"},
    {"Diffusion", 'N', 'b', "1",
     [](S& s, const char* t) { s.Diffusion = ParameterFile::flagOf(t); },
     [](S& s, const char* v) { s.Diffusion = switchFlag(v); },
     [](const S& s) { return onOff(s.Diffusion); }, "disable/enable diffusion", false},
    {"Format", 'F', 'n', "1", [](S& s, const char* t) { s.Format = toFloat(leadingNumber(t)); },
     [](S& s, const char* v) { s.Format = toFloat(leadingNumber(v)); },
     [](const S& s) { return s.formatText(); }, "save results in the Format of version n"},
    {"ErrorLog", 'E', 'b', "0", [](S& s, const char* t) { s.ErrorLog = ParameterFile::flagOf(t); },
     [](S& s, const char* v) { s.ErrorLog = switchFlag(v); },
     [](const S& s) { return onOff(s.ErrorLog); }, "disable/enable logging of Escaped rays"},
    {"HitLevel", 'S', 'n', "-1", [](S& s, const char* t) { s.HitLevel = fileInt32(t); },
     [](S& s, const char* v) { s.HitLevel = switchInt32(v); },
     [](const S& s) { return std::to_string(s.HitLevel); }, "Save hit of level <= n"},
    {"RandomizeAfter", 'R', 'n', "-1", [](S& s, const char* t) { s.RandomizeAfter = fileInt32(t); },
     [](S& s, const char* v) { s.RandomizeAfter = switchInt32(v); },
     [](const S& s) { return std::to_string(s.RandomizeAfter); },
     "Randomize after nth specular reflection", false},
    {"SaveAll", 'A', 'b', "1", [](S& s, const char* t) { s.SaveAll = ParameterFile::flagOf(t); },
     [](S& s, const char* v) { s.SaveAll = switchFlag(v); },
     [](const S& s) { return onOff(s.SaveAll); },
     "save the results in a separate file for each source"},
    // A results file without the key holds literal results, so the key is
    // written only for the physical rules, and LateRain with it.
    {"EnergyRules", 0, 0, "Physical",
     [](S& s, const char* t) { s.EnergyRules = energyRuleFromText(t); }, nullptr,
     [](const S& s) { return physical(s) ? std::string(energyRuleName(s.EnergyRules)) : ""; },
     nullptr},
    {"LateRain", 0, 0, "1", [](S& s, const char* t) { s.LateRain = ParameterFile::flagOf(t); },
     nullptr, [](const S& s) { return physical(s) ? onOff(s.LateRain) : ""; }, nullptr},
    // Read but never written: the results do not depend on them.
    {"SaveDiffuseHits", 0, 0, "0",
     [](S& s, const char* t) { s.SaveDiffuseHits = ParameterFile::flagOf(t); }, nullptr, nullptr,
     nullptr},
    {"Threads", 0, 0, "0", [](S& s, const char* t) { s.Threads = fileInt32(t); }, nullptr, nullptr,
     nullptr},
    // Kept from an earlier read when a later file does not name an author.
    {"Author", 0, 0, nullptr, [](S& s, const char* t) { s.Author = t; }, nullptr, nullptr, nullptr},
    {nullptr, 'B', 'b', nullptr, nullptr, [](S& s, const char* v) { s.Balloon = switchFlag(v); },
     nullptr, "disable/enable generation of speaker Balloon file"},
    // Named in the synopsis as its readers have always seen it, but no
    // parameter: the switch is refused with the usage text.
    {nullptr, 'K', 'n', nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

std::span<const SettingKey> settingKeys() {
  return Keys;
}

const SettingKey* keyOfSwitch(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter == 0) return nullptr;
  for (const SettingKey& key : Keys)
    if (key.letter == letter && key.readSwitch) return &key;
  return nullptr;
}

std::string switchSynopsis() {
  std::string text = "filename[.ray]";
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    for (const SettingKey& key : Keys)
      if (key.letter == letter && key.inSynopsis) text += std::string(" -") + letter + key.kind;
  return text;
}

std::string switchLines(const char* indent, const char* separator) {
  std::string text;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const SettingKey* key = keyOfSwitch(letter);
    if (!key) continue;
    text += std::string(indent) + letter + key->kind + separator + key->help + "\n";
  }
  return text;
}

}  // namespace veltrox
