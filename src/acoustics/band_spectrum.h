// Per-octave-band values: source power, pyramid and received energy,
// absorption, transmission loss, diffusion and lateral ratios. Exactly ten
// floats copied by value; arithmetic is done in double per band and stored
// back as float. Nothing here allocates: the tracer uses these operations in
// its innermost loop.
#pragma once

#include <iosfwd>
#include <string_view>

#include "acoustics/band_tables.h"

namespace veltrox {

struct AirAttenuation;
struct AirSteps;
}  // namespace veltrox

namespace veltrox {

// Extended band indices accepted by value() and the label helpers.
inline constexpr int LinearTotalIndex = 10;
inline constexpr int AWeightedTotalIndex = 11;

// A transmission loss at or above this stands for an opaque band.
inline constexpr float OpaqueLoss = 999.9f;

struct Spectrum {
  float bands[BandCount];

  constexpr Spectrum() : bands{} {}
  explicit constexpr Spectrum(double level) : bands{} { fill(level); }

  constexpr void fill(double level) {
    for (float& b : bands) b = static_cast<float>(level);
  }

  constexpr float& operator[](int i) { return bands[i]; }
  constexpr float operator[](int i) const { return bands[i]; }

  constexpr void add(const Spectrum& s) {
    for (int i = 0; i < BandCount; ++i)
      bands[i] = static_cast<float>(double(bands[i]) + double(s.bands[i]));
  }
  constexpr void scale(double k) {
    for (float& b : bands) b = static_cast<float>(double(b) * k);
  }
  constexpr void divide(double k) {
    for (float& b : bands) b = static_cast<float>(double(b) / k);
  }
  // Bands of d that are zero or negative leave their band unchanged.
  constexpr void divideBands(const Spectrum& d) {
    for (int i = 0; i < BandCount; ++i)
      if (d.bands[i] > 0.0f) bands[i] = static_cast<float>(double(bands[i]) / double(d.bands[i]));
  }

  constexpr double total() const {
    double sum = 0.0;
    for (float b : bands) sum += b;
    return sum;
  }
  double aWeightedTotal() const;
  // 0..9 a band, 10 the linear total, anything above 10 the A-weighted total;
  // a negative index names no band and reads 0.
  double value(int index) const {
    if (index < 0) return 0.0;
    if (index == LinearTotalIndex) return total();
    if (index > LinearTotalIndex) return aWeightedTotal();
    return bands[index];
  }
  constexpr bool anyNonZero() const {
    for (float b : bands)
      if (b != 0.0f) return true;
    return false;
  }
  constexpr bool anyPositive() const {
    for (float b : bands)
      if (b > 0.0f) return true;
    return false;
  }

  // The coefficient is not clamped: a negative one adds energy.
  constexpr void applyAbsorption(const Spectrum& alpha) {
    for (int i = 0; i < BandCount; ++i) {
      const double factor = 1.0 - double(alpha.bands[i]);
      bands[i] = factor > 0.0 ? static_cast<float>(double(bands[i]) * factor) : 0.0f;
    }
  }
  void applyTransmissionLoss(const Spectrum& lossDecibels);
  // keep: the receiver lies inside the pyramid and gets all of its energy;
  // otherwise only the diffuse share f.
  constexpr void applyFactor(const Spectrum& f, bool keep) {
    if (keep) return;
    for (int i = 0; i < BandCount; ++i)
      bands[i] = static_cast<float>(double(bands[i]) * double(f.bands[i]));
  }

  // Spherical spreading and air absorption over r metres at the relative
  // humidity given (the literal air rule).
  Spectrum distanceAttenuated(double r, double humidityPercent) const;
  // The share `weights` of each band (1 - diffuse for the specular part, the
  // diffuse share for the scattered one) times `factor` (the spreading)
  // after `path` metres of air.
  Spectrum travelled(const Spectrum& weights, double factor, double path,
                     const AirAttenuation& air) const;
  // out[k] = travelled(weights, factor[k], path[k], air) for k < count, bit
  // for bit: the many receivers a segment rains on, each band's exponentials
  // formed side by side for several receivers.
  void travelledMany(const Spectrum& weights, const double* factor, const double* path,
                     std::size_t count, const AirAttenuation& air, Spectrum* out) const;
  // The same for paths that are `start` and then distance[k]: path[k] =
  // start + distance[k]. With the air's steps (and AVX2), each receiver's
  // factors come from the row of its distance, four bands at a time.
  void travelledMany(const Spectrum& weights, const double* factor, const double* path,
                     const double* distance, double start, std::size_t count,
                     const AirAttenuation& air, const AirSteps& steps, Spectrum* out) const;
  // Screen attenuation for a path over an edge: detour a + b - c, at the
  // speed of sound given (m/s).
  Spectrum barrierAttenuated(double a, double b, double c, double soundSpeed) const;

  // One space before each value, general notation with six digits, no line
  // end. Independent of the stream's locale.
  void write(std::ostream& out) const;
  // Ten whitespace-separated numbers; at the first one that cannot be
  // extracted the stream is left failed and the remaining bands unchanged.
  void read(std::istream& in);
  void readAdd(std::istream& in);
  // Scans up to ten numbers separated by white space from the text; returns
  // how many were converted. Bands after the first failure keep their values.
  int parse(std::string_view text);

  friend constexpr bool operator==(const Spectrum&, const Spectrum&) = default;
};

// Centre frequency of band 0..9; 0 for an index that names no band.
double bandFrequency(int i);
// "31.5", "63", ... "1K" ... "16K"; "L" for 10, "A" above 10, "" below 0.
const char* bandLabel(int i);
// bandLabel with "Hz" for the bands 0..9: "31.5Hz", "1KHz", "L", "A".
const char* bandLabelHz(int i);

}  // namespace veltrox
