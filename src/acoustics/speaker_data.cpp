#include "acoustics/speaker_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <istream>
#include <locale>
#include <numbers>
#include <ostream>

#include "foundation/bounded_line.h"
#include "foundation/general_number.h"

namespace veltrox {

namespace {

constexpr double Degrees = 180.0 / std::numbers::pi;
constexpr double NoPowerLevel = -999.9;

// A read number converted to an integer by truncation, kept inside the range
// of int so that no conversion is undefined.
int truncated(double v, double limit) {
  return static_cast<int>(std::clamp(v, -limit, limit));
}

}  // namespace

// The three primitives of the speaker file, over a stream in the classic
// locale. Each returns false at the end of the file or where a number does
// not parse, and the reading stops there: the file has no end test of its
// own, so a truncated file must not be read on into an endless skip.
class SpeakerData::Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}

  bool skipLine() { return skipPast('\n'); }
  bool skipToComma() { return skipPast(','); }
  bool readNumber(double& v) {
    if (!skipToComma()) return false;
    double value;
    if (!(in_ >> value)) return false;
    v = value;
    return true;
  }

 private:
  // Bounded too: a file without the mark (a device such as /dev/zero) must
  // not be searched for ever.
  bool skipPast(char mark) { return skipPastBounded(in_, mark); }

  std::istream& in_;
};

DirectivityCell directivityCell(const Vector3& axis, double roll, const Vector3& v) {
  const double ax = axis.x, ay = axis.y, az = axis.z;
  // Components of v along the horizontal side vector (-ay, ax, 0) and the up
  // vector (-az ax, -az ay, ax² + ay²) of the axis.
  const double a = v.y * ax - v.x * ay;
  const double b = (ax * ax + ay * ay) * v.z - az * (v.x * ax + v.y * ay);
  // Rounding can carry the cosine just past ±1; a direction that is not a
  // number counts as the axis.
  double c = dot(v, axis);
  if (!(c <= 1.0)) c = 1.0;
  if (c < -1.0) c = -1.0;
  int column = static_cast<int>(std::round(std::acos(c) * Degrees / 10.0));
  // On the axis line the rotation is 0 whatever the signs of the zeros.
  const double rotation = (a == 0.0 && b == 0.0) ? 0.0 : std::atan2(b, a) * Degrees;
  double rowValue = std::round((rotation + roll) / 10.0);
  // Whole turns (36 rows) change neither the row nor the mirroring; a roll
  // that is not a number turns nothing.
  if (std::isnan(rowValue)) rowValue = 0.0;
  if (!(std::fabs(rowValue) < 1e9))
    rowValue = std::isinf(rowValue) ? 0.0 : std::fmod(rowValue, 36.0);
  long row = static_cast<long>(rowValue);
  long turns = 0;
  if (row >= DirectivityRows) {
    turns = row / DirectivityRows;
    row %= DirectivityRows;
  } else if (row < 0) {
    turns = (DirectivityRows - 1 - row) / DirectivityRows;
    row += DirectivityRows * turns;
  }
  if (turns % 2 != 0) column = DirectivityColumns - column;
  if (column == DirectivityColumns) column = 0;
  return {static_cast<int>(row), column};
}

SpeakerData::SpeakerData(Diagnostics& diagnostics) : diagnostics_(&diagnostics) {
  clearTable();
  std::fill(std::begin(power_), std::end(power_), OmnidirectionalPower);
}

void SpeakerData::clearTable() {
  std::fill(&table_[0][0][0], &table_[0][0][0] + sizeof table_ / sizeof(std::int32_t), 0);
}

bool SpeakerData::loadFile(const std::string& name) {
  cachedName_ = name;
  std::string path = name;
#ifndef _WIN32
  std::replace(path.begin(), path.end(), '\\', '/');
#endif
  std::ifstream file(path, std::ios::binary);
  file.imbue(std::locale::classic());
  if (!file) {
    diagnostics_->warn("Can't load %s: Using omnidirectional source at 110 dB", name.c_str());
    valid_ = false;
    return false;
  }
  Reader reader(file);
  return read(reader, name);
}

bool SpeakerData::ensure(const SoundSource& source) {
#ifdef _WIN32
  // Windows file names do not tell letter case apart: OMNI.SPK is omni.spk.
  const std::string& name = source.name();
  const auto sameLetter = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  if (name.size() == cachedName_.size() &&
      std::equal(name.begin(), name.end(), cachedName_.begin(), sameLetter))
    return true;
#else
  if (source.name() == cachedName_) return true;
#endif
  return loadFile(source.name());
}

bool SpeakerData::truncatedFile(const std::string& name) {
  diagnostics_->warn("Can't load %s: Using omnidirectional source at 110 dB", name.c_str());
  valid_ = false;
  return false;
}

// Reads the file after its opening; false with valid cleared for a file that
// gives no usable data. Messages are shown here.
bool SpeakerData::read(Reader& in, const std::string& name) {
  for (int i = 0; i < 4; ++i)
    if (!in.skipLine()) return truncatedFile(name);
  double value = 0.0;
  if (!in.readNumber(value)) return truncatedFile(name);
  int bands = truncated(value, 1e6);
  if (bands < 1) diagnostics_->fail("No bands for source %s", name.c_str());
  if (bands > BandCount) {
    diagnostics_->warn("Too many bands for source %s", name.c_str());
    bands = BandCount;
  }
  clearTable();
  firstBand_ = lastBand_ = -1;
  for (int n = 0; n < bands; ++n)
    if (!readBand(in, name)) return false;
  valid_ = bands > 0;
  return valid_;
}

// One band's number, power and directivity table; false with valid cleared
// when the file ends early or names a band out of range.
bool SpeakerData::readBand(Reader& in, const std::string& name) {
  double value = 0.0;
  if (!in.readNumber(value)) return truncatedFile(name);
  const int index = truncated(value - 1.0, 1e6);
  if (!in.skipLine()) return truncatedFile(name);
  if (index < 0 || index >= BandCount) {
    diagnostics_->fail("Frequency band %d out of range (max %d)", index + 1, BandCount);
    valid_ = false;
    return false;
  }
  if (firstBand_ == -1) firstBand_ = index;
  lastBand_ = index;
  if (!in.skipLine() || !in.skipToComma() || !in.readNumber(value)) return truncatedFile(name);
  power_[index] = std::pow(10.0, value / 10.0);
  for (int i = 0; i < 4; ++i)
    if (!in.skipLine()) return truncatedFile(name);
  for (int row = 0; row < DirectivityRows; ++row) {
    if (!in.skipToComma()) return truncatedFile(name);
    for (int column = 0; column < DirectivityColumns; ++column) {
      if (!in.readNumber(value)) return truncatedFile(name);
      table_[row][column][index] = truncated(value * 1000.0, 2e9);
    }
  }
  return true;
}

Spectrum SpeakerData::emission(const SoundSource& source, const Vector3& v) const {
  if (!valid_) return Spectrum(OmnidirectionalPower);
  const DirectivityCell cell = directivityCell(source.axis(), source.roll(), v);
  const std::int32_t* factors = table_[cell.row][cell.column];
  Spectrum out;
  for (int i = 0; i < BandCount; ++i)
    out[i] = static_cast<float>(double(factors[i]) / 1000.0 * power_[i]);
  return out;
}

void SpeakerData::writeBlock(const SoundSource& source, std::ostream& out) const {
  const std::string& name = source.name();
  // A drive letter and its colon say nothing on another machine.
  out << "Name       = " << (name.size() >= 2 && name[1] == ':' ? name.substr(2) : name) << '\n';
  out << "Power      =";
  for (double p : power_) {
    // A source whose file could not be used emits 110 dB in every band, and
    // its block says so rather than showing the powers of an earlier file.
    if (!valid_) p = OmnidirectionalPower;
    out << ' ';
    writeGeneral(out, p > 0.0 ? 10.0 * std::log10(p) : NoPowerLevel);
  }
  out << '\n';
  const auto point = [&](const char* label, const Vector3& p) {
    out << label;
    writeGeneral(out, p.x);
    out << ' ';
    writeGeneral(out, p.y);
    out << ' ';
    writeGeneral(out, p.z);
    out << '\n';
  };
  point("Position   = ", source.position());
  point("Direction  = ", source.axis());
  out << "Roll angle = ";
  writeGeneral(out, source.roll());
  out << '\n';
  // A file that declared no bands leaves -1, which names no band.
  const auto band = [&](const char* label, int index) {
    out << label << index << " (" << (index < 0 ? "none" : bandLabelHz(index)) << ")\n";
  };
  band("First band = ", firstBand_);
  band("Last band  = ", lastBand_);
}

}  // namespace veltrox
