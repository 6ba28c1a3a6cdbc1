// The one process-wide record of a run's parameters, named after the keys of
// the parameter file. Built with its defaults at attach, filled from
// VELTROX.INI, then changed by each Trace command line; nothing resets it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace veltrox {

class TraceSettings {
 public:
  TraceSettings();
  ~TraceSettings();
  TraceSettings(const TraceSettings&) = delete;
  TraceSettings& operator=(const TraceSettings&) = delete;

  void setTemperature(double degrees);

  double Version = 1.6;
  std::string Author;
  std::string ModelFile;
  // Stored as given. The pyramid count is 8 << (Level mod 32): the tracer
  // refuses Levels of 28 and more instead of allocating a huge stack.
  std::int32_t Level = 0;
  std::int32_t History = -1;
  std::int32_t HitLevel = -1;
  std::int32_t ErrorLog = 0;
  std::int32_t Balloon = 0;
  std::int32_t SaveAll = 1;
  // Stored as given, zero and negative included: the receivers' histograms
  // guard them so that no class index leaves the histogram.
  double Time = 1.0;
  double Precision = 0.001;
  double Humidity = 50.0;
  double Temperature = 20.0;
  double SoundSpeed = 0.0;
  float Format = 1.0f;
  double Alfa = 1.6;
  double Beta = -1.0;
  std::uint16_t Diffraction = 1;
  std::uint16_t hitSource = 0;
  std::FILE* hitFile = nullptr;
  std::int32_t RandomizeAfter = -1;
  std::int32_t Diffusion = 1;
  std::int32_t SaveDiffuseHits = 0;
};

}  // namespace veltrox
