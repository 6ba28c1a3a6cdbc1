#include "acoustics/band_spectrum.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <numbers>
#include <ostream>
#include <string_view>

#include "acoustics/air_absorption.h"
#include "foundation/general_number.h"
#include "foundation/geometry.h"

namespace veltrox {

namespace {

// The humidity is never below 5 % in the settings; the guard keeps a broken
// value from dividing by zero in the innermost loop.
constexpr double MinHumidity = 5.0;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One number the way "%f" scans it: leading white space, an optional sign,
// the longest prefix that is a decimal or exponent form. Locale-independent.
bool scanNumber(const char*& p, const char* end, float& out) {
  while (p != end && isBlank(*p)) ++p;
  const char* start = p;
  if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-' && *(p + 1) != '+') ++start;
  float value = 0.0f;
  const auto [next, ec] = std::from_chars(start, end, value, std::chars_format::general);
  if (next == start) return false;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range, scanf gives infinity, or zero for a value too
    // small: a negative exponent tells the two apart.
    const std::string_view digits(start, static_cast<std::size_t>(next - start));
    const std::size_t e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    const float magnitude = tiny ? 0.0f : HUGE_VALF;
    value = *start == '-' ? -magnitude : magnitude;
  }
  out = value;
  p = next;
  return true;
}

template <typename Store>
void readInto(std::istream& in, Spectrum& s, Store store) {
  for (int i = 0; i < BandCount; ++i) {
    double v = 0.0;
    // A failed extraction would store 0; the band keeps its value instead.
    if (!(in >> v)) return;
    store(s.bands[i], v);
  }
}

const char* const Labels[] = {"31.5", "63", "125", "250", "500", "1K",
                              "2K",   "4K", "8K",  "16K", "L",   "A"};
const char* const LabelsHz[] = {"31.5Hz", "63Hz", "125Hz", "250Hz", "500Hz", "1KHz",
                                "2KHz",   "4KHz", "8KHz",  "16KHz", "L",     "A"};

}  // namespace

double Spectrum::aWeightedTotal() const {
  const BandTables& t = bandTables();
  double sum = 0.0;
  for (int i = 0; i < BandCount; ++i) sum += double(bands[i]) * t.aWeighting[i];
  return sum;
}

void Spectrum::applyTransmissionLoss(const Spectrum& loss) {
  for (int i = 0; i < BandCount; ++i) {
    if (!(bands[i] > 0.0f) || loss.bands[i] >= OpaqueLoss) {
      bands[i] = 0.0f;
      continue;
    }
    // 10^(L / 10), through exp: pow costs twice as much on this path.
    bands[i] = static_cast<float>(double(bands[i]) /
                                  std::exp(double(loss.bands[i]) * (0.1 * std::numbers::ln10)));
  }
}

Spectrum Spectrum::distanceAttenuated(double r, double humidity) const {
  // The spreading grows without bound towards r = 0: points closer than the
  // geometric tolerance count as the tolerance apart, which keeps the result
  // finite and continuous in r.
  if (!(r > Tolerance)) r = Tolerance;
  if (!(humidity >= MinHumidity)) humidity = MinHumidity;
  const BandTables& t = bandTables();
  const double spreading = 4.0 * std::numbers::pi * r * r;
  const double k = t.airConstant * r / humidity;
  Spectrum out;
  for (int i = 0; i < BandCount; ++i)
    out.bands[i] =
        static_cast<float>(double(bands[i]) * std::exp(-k * t.frequencySquared[i]) / spreading);
  return out;
}

Spectrum Spectrum::travelled(const Spectrum& weights, double factor, double path,
                             const AirAttenuation& air) const {
  Spectrum out;
  for (int i = 0; i < BandCount; ++i)
    out.bands[i] = static_cast<float>(double(bands[i]) * double(weights.bands[i]) * factor *
                                      std::exp(-air.perMetre[i] * path));
  return out;
}

Spectrum Spectrum::barrierAttenuated(double a, double b, double c, double soundSpeed) const {
  const BandTables& t = bandTables();
  const double delta = a + b - c;
  const double perHertz = 4.0 * std::numbers::pi * delta / soundSpeed;
  Spectrum out;
  for (int i = 0; i < BandCount; ++i) {
    const double x = perHertz * t.frequency[i];
    double factor;
    if (x > 0.0) {
      const double th = std::tanh(std::sqrt(x));
      factor = th * th / (t.sqrtTen * x);
    } else {
      // tanh²(√X) / X tends to 1 as X tends to 0: an edge on the direct line
      // (or a path that does not go round it) costs the screen's 5 dB.
      factor = 1.0 / t.sqrtTen;
    }
    out.bands[i] = static_cast<float>(double(bands[i]) * factor);
  }
  return out;
}

void Spectrum::write(std::ostream& out) const {
  for (float b : bands) {
    out.put(' ');
    writeGeneral(out, b);
  }
}

void Spectrum::read(std::istream& in) {
  readInto(in, *this, [](float& band, double v) { band = static_cast<float>(v); });
}

void Spectrum::readAdd(std::istream& in) {
  readInto(in, *this, [](float& band, double v) { band = static_cast<float>(double(band) + v); });
}

int Spectrum::parse(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  int converted = 0;
  for (; converted < BandCount; ++converted) {
    float v;
    if (!scanNumber(p, end, v)) break;
    bands[converted] = v;
  }
  return converted;
}

double bandFrequency(int i) {
  return i >= 0 && i < BandCount ? BandFrequencies[i] : 0.0;
}

const char* bandLabel(int i) {
  if (i < 0) return "";
  return Labels[i > AWeightedTotalIndex ? AWeightedTotalIndex : i];
}

const char* bandLabelHz(int i) {
  if (i < 0) return "";
  return LabelsHz[i > AWeightedTotalIndex ? AWeightedTotalIndex : i];
}

}  // namespace veltrox
