#include "results/receiver_block.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <span>
#include <string>

#include "acoustics/band_spectrum.h"
#include "foundation/bounded_line.h"
#include "foundation/diagnostics.h"
#include "foundation/general_number.h"
#include "foundation/parameter_file.h"
#include "results/impulse_response.h"
#include "results/microphone.h"
#include "results/microphone_table.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

// One line of ten band values, each after a space, built in place: the class
// lines are most of a results file.
class SpectrumLine {
 public:
  explicit SpectrumLine(const Spectrum& values) {
    for (int band = 0; band < 10; ++band) {
      *end_++ = ' ';
      end_ = printGeneral(end_, static_cast<double>(values[band]));
    }
    *end_++ = '\n';
  }
  void writeTo(std::ostream& out) const { out.write(text_, end_ - text_); }

 private:
  char text_[10 * (GeneralNumberSize + 1) + 1];
  char* end_ = text_;
};

void writeVectors(std::ostream& out, const Vector3& position, const Vector3& axis) {
  const double values[6] = {position.x, position.y, position.z, axis.x, axis.y, axis.z};
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out.put(' ');
    writeGeneral(out, values[i]);
  }
  out.put('\n');
}

// The lateral quotients are made at writing time from the running sums;
// the sums themselves stay as they are.
struct Quotients {
  Spectrum lfc, le, lf;
};

Quotients quotientsOf(const Microphone& microphone) {
  Quotients q{microphone.lfcSum, microphone.leSum, microphone.lfSum};
  if (microphone.earlySum.anyPositive()) {
    q.lfc.divideBands(microphone.earlySum);
    q.le.divideBands(microphone.earlySum);
    q.lf.divideBands(microphone.earlySum);
  }
  return q;
}

void writeClasses(std::ostream& out, const ImpulseResponse& histogram,
                  const std::function<void()>& pump) {
  const std::uint32_t last = histogram.lastClass();
  for (std::uint32_t k = 0; k <= last; ++k) {
    if (k % 128 == 0) {
      out.flush();
      if (pump) pump();
    }
    SpectrumLine(histogram.classes()[k]).writeTo(out);
  }
  out.put('\n');
  out.flush();
}

bool isNumberCharacter(int c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// Reads one number as formatted stream input does (blanks and line ends
// skipped first, the C locale's notation), straight from the stream buffer:
// the class rows of a sum are millions of numbers. A number that cannot be
// read leaves the value as it was and the stream failed.
template <typename Number>
bool readNumber(std::istream& in, Number& value) {
  const std::istream::sentry blanksSkipped(in);
  if (!blanksSkipped) return false;
  std::streambuf& buffer = *in.rdbuf();
  char token[64];
  std::size_t length = 0;
  int c = buffer.sgetc();
  while (c != std::char_traits<char>::eof() && isNumberCharacter(c) && length < sizeof token) {
    token[length++] = static_cast<char>(c);
    c = buffer.snextc();
  }
  if (c == std::char_traits<char>::eof()) in.setstate(std::ios::eofbit);
  const char* begin = token;
  if (length > 0 && *begin == '+') ++begin;
  double read = 0.0;
  const auto result = std::from_chars(begin, token + length, read);
  if (result.ec != std::errc() || result.ptr != token + length) {
    in.setstate(std::ios::failbit);
    return false;
  }
  if (std::abs(read) > static_cast<double>(std::numeric_limits<Number>::max())) {
    // Beyond the band values' range, as formatted input refuses it.
    in.setstate(std::ios::failbit);
    return false;
  }
  value = static_cast<Number>(read);
  return true;
}

void readSpectrum(std::istream& in, Spectrum& values) {
  for (int band = 0; band < 10; ++band) readNumber(in, values[band]);
}

void readVector(std::istream& in, Vector3& v) {
  readNumber(in, v.x);
  readNumber(in, v.y);
  readNumber(in, v.z);
}

// The value after the next "=", then the rest of its line.
double readValue(ParameterFile& file) {
  if (!file.skipToValue()) file.diagnostics().fatalf("Can't find a =");
  double value = 0.0;
  readNumber(file, value);
  file.skipLine();
  return value;
}

// What a block says about its receiver, before it is stored or added.
struct BlockHeader {
  Vector3 position;
  Vector3 axis;
  double directWave = 0.0;
  Spectrum lfc, le, lf;
};

// A number that cannot be read leaves its value as it was but fails the
// stream; the block is then spoilt, and summing it on would add silence.
void checkNumbers(const ParameterFile& file) {
  if (!file.fail()) return;
  if (file.eof()) file.diagnostics().fatalf("Unexpected End of File");
  file.diagnostics().fatalf("Invalid number in receiver block");
}

void skipToValue(ParameterFile& file) {
  if (!file.skipToValue()) file.diagnostics().fatalf("Can't find a =");
}

// The layout of the block the file is positioned at. Format is written with
// one decimal, so a run of Format 1.19 reads back as 1.2 above blocks of the
// older layout: the block's first line tells, as only labelled lines hold "=".
bool labelledBlock(ParameterFile& file, bool labelled) {
  if (!file.good()) return labelled;
  const std::streampos start = file.tellg();
  std::string line;
  if (readBoundedLine(file, line)) labelled = line.find('=') != std::string::npos;
  file.clear();
  file.seekg(start);
  return labelled;
}

void readHeader(ParameterFile& file, BlockHeader& header, bool labelled) {
  if (labelledBlock(file, labelled)) {
    // A missing "=" after Position shows at the direct wave.
    file.skipToValue();
    readVector(file, header.position);
    readVector(file, header.axis);
    header.directWave = readValue(file);
    for (Spectrum* lateral : {&header.lfc, &header.le, &header.lf}) {
      skipToValue(file);
      readSpectrum(file, *lateral);
      checkNumbers(file);
    }
    skipToValue(file);  // after "Impulse response"
  } else {
    readVector(file, header.position);
    readVector(file, header.axis);
    readSpectrum(file, header.lfc);
    readNumber(file, header.directWave);
    checkNumbers(file);
  }
}

double delayedDirect(double directWave, double delay) {
  return delay > 0.0 ? directWave + delay : directWave;
}

}  // namespace

bool labelledLayout(float format) {
  return format >= 1.2f;
}

void writeMicrophoneBlock(std::ostream& out, const Microphone& microphone,
                          const BlockWriting& how) {
  const ImpulseResponse& histogram = microphone.histogram;
  const Quotients q = quotientsOf(microphone);
  if (how.labelled) {
    // A box even while the progress window is open: a receiver without its
    // direct sound spoils the file for later use (a sum refuses the time).
    if (histogram.firstTime() == 0.0 && how.diagnostics)
      how.diagnostics->warnNow("Direct wave = 0");
    out << " Position = ";
    writeVectors(out, microphone.position, microphone.axis);
    out << " Direct Wave = ";
    writeGeneral(out, histogram.firstTime());
    out << " s\n";
    out << " LFC =";
    SpectrumLine(q.lfc).writeTo(out);
    out << " LE  =";
    SpectrumLine(q.le).writeTo(out);
    out << " LF  =";
    SpectrumLine(q.lf).writeTo(out);
    out << " Impulse response =\n";
  } else {
    out.put(' ');
    writeVectors(out, microphone.position, microphone.axis);
    SpectrumLine(q.lfc).writeTo(out);
    out.put(' ');
    writeGeneral(out, histogram.firstTime());
    out.put('\n');
  }
  writeClasses(out, histogram, how.pump);
}

void writeMicrophones(std::ostream& out, const MicrophoneTable& table,
                      const TraceSettings& settings, const BlockWriting& how) {
  settings.writeParameters(out);
  const std::uint32_t end = table.capacity();
  for (std::uint32_t i = 0; i < end; ++i) {
    const Microphone* microphone = table.at(i);
    if (!microphone) continue;
    out << "[Microphone_" << i << "]\n";
    writeMicrophoneBlock(out, *microphone, how);
  }
  out << "[End]\n";
  out.flush();
}

void readClasses(ImpulseResponse& histogram, std::istream& in, double delay, const BandGains& gains,
                 Diagnostics& diagnostics) {
  const std::uint32_t last = histogram.lastClass();
  const double precision = histogram.precision();
  std::uint32_t shift = 0;
  if (delay > 0.0 && precision > 0.0) {
    // Whole classes of the delay; the small allowance keeps 3 ms at 1 ms
    // classes from truncating to 2 because 0.003 / 0.001 is 2.9999...
    const double classes = std::floor(delay / precision * (1.0 + 1e-12) + 1e-9);
    shift = classes >= last ? last : static_cast<std::uint32_t>(classes);
  }
  bool weighted = false;
  for (float gain : gains) weighted = weighted || gain != 1.0f;
  const std::span<Spectrum> classes = histogram.classes();
  for (std::uint32_t k = 0; k <= last; ++k) {
    Spectrum row;
    for (int band = 0; band < 10; ++band) {
      if (readNumber(in, row[band])) continue;
      // A block cut short or spoilt must not be summed as silence.
      if (in.eof()) diagnostics.fatalf("Unexpected End of File");
      diagnostics.fatalf("Invalid number in impulse response class %u", k);
    }
    if (weighted)
      for (int band = 0; band < 10; ++band) row[band] *= gains[band];
    classes[std::min(last, k + shift)].add(row);
  }
}

void loadBlock(Microphone& microphone, ParameterFile& file, double delay, const BandGains& gains,
               bool labelled) {
  BlockHeader header;
  header.lfc = microphone.lfcSum;
  header.le = microphone.leSum;
  header.lf = microphone.lfSum;
  readHeader(file, header, labelled);
  microphone.position = header.position;
  microphone.axis = header.axis;
  microphone.lfcSum = header.lfc;
  microphone.leSum = header.le;
  microphone.lfSum = header.lf;
  double t = delayedDirect(header.directWave, delay);
  if (!(t > 0.0)) {
    file.diagnostics().warnNow("Invalid Direct Wave Time = 0");
    t = 0.0001;
  }
  microphone.histogram.setDirect(t);
  readClasses(microphone.histogram, file, delay, gains, file.diagnostics());
}

void addBlock(Microphone& microphone, ParameterFile& file, double delay, const BandGains& gains,
              bool labelled) {
  BlockHeader header;
  header.position = microphone.position;
  header.axis = microphone.axis;
  readHeader(file, header, labelled);
  microphone.position = header.position;
  microphone.axis = header.axis;
  microphone.lfcSum.add(header.lfc);
  microphone.leSum.add(header.le);
  microphone.lfSum.add(header.lf);
  const double t = delayedDirect(header.directWave, delay);
  if (microphone.histogram.directTime() > t) microphone.histogram.setDirect(t);
  readClasses(microphone.histogram, file, delay, gains, file.diagnostics());
}

}  // namespace veltrox
