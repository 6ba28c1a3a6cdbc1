#include "acoustics/band_spectrum.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <numbers>
#include <ostream>
#include <string_view>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "acoustics/air_absorption.h"
#include "acoustics/air_steps.h"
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

// exp(x) for x in [ExpLow, 0], within a few units in the last place of the
// library's exp, in plain arithmetic that the compiler may vectorise: x =
// k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts, so that k ln2Hi is
// exact), exp(r) by its Taylor series to r^13 (the rest below 1e-17), and
// 2^k put into the exponent.
constexpr double ExpLow = -700.0;
constexpr double InvLn2 = 0x1.71547652b82fep0;
constexpr double Ln2Hi = 0x1.62e42fee00000p-1;
constexpr double Ln2Lo = 0x1.a39ef35793c76p-33;
// Adding it rounds to a whole number, held in the low bits.
constexpr double RoundingShift = 0x1.8p52;

[[gnu::always_inline]] inline double nearExp(double x) {
  const double shifted = x * InvLn2 + RoundingShift;
  const double k = shifted - RoundingShift;
  const double r = (x - k * Ln2Hi) - k * Ln2Lo;
  // Estrin's scheme: the powers of r side by side, few steps deep.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double q0 = 1.0 + r;
  const double q1 = 0.5 + r * (1.0 / 6.0);
  const double q2 = 1.0 / 24.0 + r * (1.0 / 120.0);
  const double q3 = 1.0 / 720.0 + r * (1.0 / 5040.0);
  const double q4 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
  const double q5 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
  const double q6 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const double low = (q0 + r2 * q1) + r4 * (q2 + r2 * q3);
  const double high = (q4 + r2 * q5) + r4 * q6;
  const double p = low + r8 * high;
  // Unsigned, so that the values of no use out of range wrap harmlessly.
  const std::uint64_t exponent =
      std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(RoundingShift) + 1023;
  return p * std::bit_cast<double>(exponent << 52);
}

// x[i] = c[i] × scale and nearExp(x[i]) for the ten bands: four at a time
// on processors with AVX2 and FMA (the fused steps only make it more exact),
// two at a time otherwise. The factors are read from where they lie, not
// from a buffer just written band by band, which the wide loads would wait
// for. Values out of [ExpLow, 0] give results of no use, which are not used.
inline void nearExpsPortable(const double* __restrict c, double scale, double* __restrict x,
                             double* __restrict out) {
  for (int i = 0; i < BandCount; ++i) {
    x[i] = c[i] * scale;
    out[i] = nearExp(x[i]);
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target("avx2,fma")]] void nearExpsWide(const double* __restrict c, double scale,
                                              double* __restrict x, double* __restrict out) {
  for (int i = 0; i < BandCount; ++i) {
    x[i] = c[i] * scale;
    out[i] = nearExp(x[i]);
  }
}

bool wideExpsSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
const bool WideExps = wideExpsSupported();

void nearExps(const double* c, double scale, double* x, double* out) {
  if (WideExps)
    nearExpsWide(c, scale, x, out);
  else
    nearExpsPortable(c, scale, x, out);
}
#else
void nearExps(const double* c, double scale, double* x, double* out) {
  nearExpsPortable(c, scale, x, out);
}
#endif

// One band of travelledMany for n receivers: out[k] = a × exp(x) rounded
// to float, with a = weighted × factor[k] and x = c × -path[k], formed with
// nearExp where the product surely rounds to the float the library's exp
// gives (the test of roundsAsExact below, on integers of the same width);
// redo[k] is set where it does not, and the caller forms that band again.
// Four receivers at a time on processors with AVX2 and FMA.
[[gnu::always_inline]] inline void bandAlong(double weighted, double c,
                                             const double* __restrict factor,
                                             const double* __restrict path, std::size_t n,
                                             float* __restrict out, std::int64_t* __restrict redo) {
  constexpr std::int64_t Magnitude = 0x7fff'ffff'ffff'ffff;
  constexpr std::int64_t Low = std::bit_cast<std::int64_t>(0x1p-125);
  constexpr std::int64_t High = std::bit_cast<std::int64_t>(0x1p127);
  constexpr std::int64_t Half = std::int64_t{1} << 28;
  constexpr std::int64_t Margin = 1024;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = c * -path[k];
    const double a = weighted * factor[k];
    const double p = a * nearExp(x);
    const std::int64_t bits = std::bit_cast<std::int64_t>(p) & Magnitude;
    const std::int64_t away = (bits & ((std::int64_t{1} << 29) - 1)) - Half;
    // Without short cuts, so that the loop has no branch to stop its
    // vectorising.
    const bool rounds = (bits >= Low) & (bits < High) & ((away > Margin) | (away < -Margin));
    const bool near = (x >= ExpLow) & (x <= 0.0) & ((a == 0.0) | rounds);
    out[k] = static_cast<float>(p);
    redo[k] |= static_cast<std::int64_t>(!near);
  }
}

void bandAlongPortable(double weighted, double c, const double* factor, const double* path,
                       std::size_t n, float* out, std::int64_t* redo) {
  bandAlong(weighted, c, factor, path, n, out, redo);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target("avx2,fma")]] void bandAlongWide(double weighted, double c, const double* factor,
                                               const double* path, std::size_t n, float* out,
                                               std::int64_t* redo) {
  bandAlong(weighted, c, factor, path, n, out, redo);
}

void bandAlongAny(double weighted, double c, const double* factor, const double* path,
                  std::size_t n, float* out, std::int64_t* redo) {
  if (WideExps)
    bandAlongWide(weighted, c, factor, path, n, out, redo);
  else
    bandAlongPortable(weighted, c, factor, path, n, out, redo);
}
#else
void bandAlongAny(double weighted, double c, const double* factor, const double* path,
                  std::size_t n, float* out, std::int64_t* redo) {
  bandAlongPortable(weighted, c, factor, path, n, out, redo);
}
#endif

// Receivers that one pass of travelledMany takes: its buffers stay small
// enough for the stack.
constexpr std::size_t ManyChunk = 64;

// True when every double within 2^10 units in the last place of p rounds to
// the same float as p: p is a normal float's value away from the midpoints
// between floats (which have bit 28 alone set in the low 29 bits of the
// double). A product formed with nearExp instead of the library's exp, a few
// units away, then gives the very float the library's would.
inline bool roundsAsExact(double p) {
  constexpr std::uint64_t Magnitude = 0x7fff'ffff'ffff'ffffu;
  constexpr std::uint64_t Low = std::bit_cast<std::uint64_t>(0x1p-125);
  constexpr std::uint64_t High = std::bit_cast<std::uint64_t>(0x1p127);
  constexpr std::uint64_t Half = std::uint64_t{1} << 28;
  constexpr std::uint64_t Margin = 1024;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(p) & Magnitude;
  const std::uint64_t low = bits & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t away = low > Half ? low - Half : Half - low;
  return bits >= Low && bits < High && away > Margin;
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
  // x[i] = -k × f² exactly as (-k) × f² rounds.
  double x[BandCount];
  double near[BandCount];
  nearExps(t.frequencySquared, -k, x, near);
  Spectrum out;
  for (int i = 0; i < BandCount; ++i) {
    const double b = double(bands[i]);
    if (x[i] >= ExpLow && x[i] <= 0.0) {
      const double p = b * near[i] / spreading;
      if (b == 0.0 || roundsAsExact(p)) {
        out.bands[i] = static_cast<float>(p);
        continue;
      }
    }
    out.bands[i] = static_cast<float>(b * std::exp(x[i]) / spreading);
  }
  return out;
}

Spectrum Spectrum::travelled(const Spectrum& weights, double factor, double path,
                             const AirAttenuation& air) const {
  // x[i] = perMetre × (-path) has the bits of (-perMetre) × path but for
  // the sign of a NaN, which goes to the library's exp below.
  double x[BandCount];
  double near[BandCount];
  nearExps(air.perMetre, -path, x, near);
  Spectrum out;
  for (int i = 0; i < BandCount; ++i) {
    const double a = double(bands[i]) * double(weights.bands[i]) * factor;
    if (x[i] >= ExpLow && x[i] <= 0.0) {
      // A zero stays the same zero whatever finite factor it meets.
      const double p = a * near[i];
      if (a == 0.0 || roundsAsExact(p)) {
        out.bands[i] = static_cast<float>(p);
        continue;
      }
    }
    out.bands[i] = static_cast<float>(a * std::exp(-air.perMetre[i] * path));
  }
  return out;
}

void Spectrum::travelledMany(const Spectrum& weights, const double* factor, const double* path,
                             std::size_t count, const AirAttenuation& air, Spectrum* out) const {
  float byBand[BandCount][ManyChunk];
  std::int64_t redo[ManyChunk];
  for (std::size_t first = 0; first < count; first += ManyChunk) {
    const std::size_t n = std::min(ManyChunk, count - first);
    std::fill(redo, redo + n, 0);
    for (int i = 0; i < BandCount; ++i)
      // travelled's a = bands × weights × factor, its first product shared.
      bandAlongAny(double(bands[i]) * double(weights.bands[i]), air.perMetre[i], factor + first,
                   path + first, n, byBand[i], redo);
    for (std::size_t k = 0; k < n; ++k) {
      Spectrum& s = out[first + k];
      if (redo[k] != 0) {
        s = travelled(weights, factor[first + k], path[first + k], air);
        continue;
      }
      for (int i = 0; i < BandCount; ++i) s.bands[i] = byBand[i][k];
    }
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// Where each receiver's distance falls among the steps, four receivers at a
// time: the offset of its row and the rest of its distance, or -1 for a
// receiver that travelled forms alone (a distance beyond the table, a path
// or factor out of range). Every band's x = perMetre × -path lies in
// [ExpLow, 0] when the largest does (the rounding keeps the order).
[[gnu::target("avx2,fma")]] void placeOnSteps(const double* factor, const double* path,
                                              const double* distance, std::size_t n,
                                              const AirSteps& steps, double most,
                                              std::int32_t* rowAt, double* rest) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d minusMost = _mm256_set1_pd(-most);
  const __m256d low = _mm256_set1_pd(ExpLow);
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  const __m256d rows = _mm256_set1_pd(double(steps.count));
  const __m256d inverseStep = _mm256_set1_pd(steps.inverseStep);
  const __m256d step = _mm256_set1_pd(steps.step);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d d = _mm256_loadu_pd(distance + k);
    const __m256d pk = _mm256_loadu_pd(path + k);
    const __m256d f = _mm256_loadu_pd(factor + k);
    const __m256d q = _mm256_mul_pd(d, inverseStep);
    // Ordered comparisons: a NaN anywhere fails them.
    __m256d ok = _mm256_cmp_pd(pk, zero, _CMP_GE_OQ);
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_mul_pd(minusMost, pk), low, _CMP_GE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(f, zero, _CMP_GE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(f, largest, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(q, zero, _CMP_GE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(q, rows, _CMP_LT_OQ));
    // A receiver out of range takes the quotient -1, and so a row offset
    // below 0; the others' quotients fit the conversion.
    const __m128i j = _mm256_cvttpd_epi32(_mm256_blendv_pd(_mm256_set1_pd(-1.0), q, ok));
    const __m256d whole = _mm256_mul_pd(_mm256_cvtepi32_pd(j), step);
    _mm256_storeu_pd(rest + k, _mm256_sub_pd(d, whole));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowAt + k),
                     _mm_mullo_epi32(j, _mm_set1_epi32(AirSteps::RowLength)));
  }
  for (; k < n; ++k) {
    const double q = distance[k] * steps.inverseStep;
    const bool inRange = path[k] >= 0.0 && -most * path[k] >= ExpLow && factor[k] >= 0.0 &&
                         factor[k] <= std::numeric_limits<double>::max() && q >= 0.0 &&
                         q < double(steps.count);
    const std::int32_t j = inRange ? static_cast<std::int32_t>(q) : 0;
    rest[k] = distance[k] - double(j) * steps.step;
    rowAt[k] = inRange ? j * AirSteps::RowLength : -1;
  }
}

// travelledMany with the air's steps, four bands at a time. A receiver's
// band factor is weighted × exp(-perMetre start) × factor × the row of its
// distance's whole steps × the polynomial of the rest. Its error against
// weighted × factor × exp(x) is the polynomial's (2.4e-13) and that of the
// arguments: the roundings of the start, the whole steps, the rest and the
// path, each a few units in the last place of up to 700 (ExpLow), move the
// exponent by below 1e-13 each, and the products and the row's exp add a
// few units of their own. All of it lies below 1e-12, far inside 2^16 units
// in the last place of the product (1.5e-11). Where the product lies
// farther than that from the midpoints between floats it rounds to the
// float that the library's exp gives; elsewhere (0.02 % of the bands), and
// for x out of [ExpLow, 0], the band is formed as travelled forms it.
template <bool AnyNothing>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void travelledStepsWide(
    const Spectrum& energy, const Spectrum& weights, const double* factor, const double* path,
    const std::int32_t* rowAt, const double* rest, std::size_t count, const AirAttenuation& air,
    const AirSteps& steps, const double* weighted, const double* atStart,
    const std::int64_t* nothing, Spectrum* out) {
  constexpr int Row = AirSteps::RowLength;
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d sixth = _mm256_set1_pd(1.0 / 6.0);
  const __m256d twentyFourth = _mm256_set1_pd(1.0 / 24.0);
  // A product's bits as a signed integer: a negative product or a NaN of
  // either sign lies outside (belowLow, high) and is formed again.
  const __m256i belowLow = _mm256_set1_epi64x(std::bit_cast<std::int64_t>(0x1p-125) - 1);
  const __m256i high = _mm256_set1_epi64x(std::bit_cast<std::int64_t>(0x1p127));
  // The low 29 bits less the start of the midpoint's neighbourhood, wrapped:
  // at most twice the margin just for the products near a midpoint.
  constexpr std::int64_t Margin = std::int64_t{1} << 16;
  const __m256i neighbourhood = _mm256_set1_epi64x((std::int64_t{1} << 28) - Margin);
  const __m256i lowBits = _mm256_set1_epi64x((std::int64_t{1} << 29) - 1);
  const __m256i twoMargins = _mm256_set1_epi64x(2 * Margin);
  for (std::size_t k = 0; k < count; ++k) {
    Spectrum& o = out[k];
    if (rowAt[k] < 0) {
      o = energy.travelled(weights, factor[k], path[k], air);
      continue;
    }
    const __m256d minusRest = _mm256_set1_pd(-rest[k]);
    const __m256d f = _mm256_set1_pd(factor[k]);
    const double* row = steps.rows.data() + rowAt[k];
    int redo = 0;
    for (std::size_t v = 0; v < std::size_t{Row / 4}; ++v) {
      const __m256d y = _mm256_mul_pd(_mm256_loadu_pd(steps.perMetre + 4 * v), minusRest);
      __m256d poly = _mm256_fmadd_pd(y, twentyFourth, sixth);
      poly = _mm256_fmadd_pd(poly, y, half);
      poly = _mm256_fmadd_pd(poly, y, one);
      poly = _mm256_fmadd_pd(poly, y, one);
      // Two products side by side, then theirs: a shorter chain than one
      // after the other, the same error bound.
      const __m256d p = _mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(atStart + 4 * v), f),
                                      _mm256_mul_pd(_mm256_loadu_pd(row + 4 * v), poly));
      const __m256i bits = _mm256_castpd_si256(p);
      const __m256i normal =
          _mm256_and_si256(_mm256_cmpgt_epi64(bits, belowLow), _mm256_cmpgt_epi64(high, bits));
      const __m256i far = _mm256_cmpgt_epi64(
          _mm256_and_si256(_mm256_sub_epi64(bits, neighbourhood), lowBits), twoMargins);
      __m256i ok = _mm256_and_si256(normal, far);
      __m256d value = p;
      if constexpr (AnyNothing) {
        const __m256i zero = _mm256_load_si256(reinterpret_cast<const __m256i*>(nothing + 4 * v));
        ok = _mm256_or_si256(zero, ok);
        value = _mm256_blendv_pd(p, _mm256_load_pd(weighted + 4 * v), _mm256_castsi256_pd(zero));
      }
      // Straight into the spectrum: its ten floats are two blocks of four
      // and a pair.
      const __m128 floats = _mm256_cvtpd_ps(value);
      if (v < 2)
        _mm_storeu_ps(o.bands + 4 * v, floats);
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o.bands + 8), _mm_castps_si128(floats));
      redo |= (~_mm256_movemask_pd(_mm256_castsi256_pd(ok)) & 0xf) << (4 * static_cast<int>(v));
    }
    for (redo &= (1 << BandCount) - 1; redo != 0; redo &= redo - 1) {
      const int i = std::countr_zero(static_cast<unsigned>(redo));
      o.bands[i] =
          static_cast<float>(weighted[i] * factor[k] * std::exp(-air.perMetre[i] * path[k]));
    }
  }
}

[[gnu::target("avx2,fma")]] void travelledSteppedWide(const Spectrum& energy,
                                                      const Spectrum& weights, const double* factor,
                                                      const double* path, const double* distance,
                                                      double start, std::size_t count,
                                                      const AirAttenuation& air,
                                                      const AirSteps& steps, Spectrum* out) {
  constexpr int Row = AirSteps::RowLength;
  alignas(32) double weighted[Row] = {};
  alignas(32) double atStart[Row] = {};
  // A band that carries nothing gives a = weighted × factor = weighted (a
  // signed zero) for every factor of zero or more, whatever the air.
  alignas(32) std::int64_t nothing[Row] = {};
  double x[BandCount];
  double near[BandCount];
  nearExps(air.perMetre, -start, x, near);
  double most = 0.0;
  bool anyNothing = false;
  for (int i = 0; i < BandCount; ++i) {
    weighted[i] = double(energy.bands[i]) * double(weights.bands[i]);
    atStart[i] = weighted[i] * near[i];
    nothing[i] = weighted[i] == 0.0 ? -1 : 0;
    anyNothing = anyNothing || weighted[i] == 0.0;
    most = std::max(most, air.perMetre[i]);
  }
  std::int32_t rowAt[ManyChunk];
  double rest[ManyChunk];
  for (std::size_t first = 0; first < count; first += ManyChunk) {
    const std::size_t n = std::min(ManyChunk, count - first);
    placeOnSteps(factor + first, path + first, distance + first, n, steps, most, rowAt, rest);
    if (anyNothing)
      travelledStepsWide<true>(energy, weights, factor + first, path + first, rowAt, rest, n, air,
                               steps, weighted, atStart, nothing, out + first);
    else
      travelledStepsWide<false>(energy, weights, factor + first, path + first, rowAt, rest, n, air,
                                steps, weighted, atStart, nothing, out + first);
  }
}

}  // namespace
#endif

void Spectrum::travelledMany(const Spectrum& weights, const double* factor, const double* path,
                             const double* distance, double start, std::size_t count,
                             const AirAttenuation& air, const AirSteps& steps,
                             Spectrum* out) const {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (WideExps && steps.count > 0) {
    travelledSteppedWide(*this, weights, factor, path, distance, start, count, air, steps, out);
    return;
  }
#endif
  (void)distance;
  (void)start;
  (void)steps;
  travelledMany(weights, factor, path, count, air, out);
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
