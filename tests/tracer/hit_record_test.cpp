// Hit records written without printf must read exactly as printf wrote them.
#include "tracer/hit_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace veltrox {
namespace {

struct Record {
  std::uint32_t receiver;
  std::int32_t source;
  double time;
  Spectrum energy;
  HitPath path;
};

// The record as the C conversions format it.
std::string viaPrintf(const Record& r) {
  std::string out(MaxHitRecordLength + 1, '\0');
  std::size_t n = 0;
  auto put = [&](auto... pieces) {
    n += static_cast<std::size_t>(std::snprintf(out.data() + n, out.size() - n, pieces...));
  };
  put("%4u,%3d,%g", r.receiver, r.source, r.time);
  for (float band : r.energy.bands) put(",%g", band);
  put(",%u", static_cast<unsigned>(r.path.count()));
  for (std::uint16_t i = 0; i < r.path.count(); ++i) {
    const HitPath::Entry& e = r.path[i];
    put(",%u,%g,%g,%g", static_cast<unsigned>(e.wallIndex), e.point.x, e.point.y, e.point.z);
  }
  put("\n");
  out.resize(n);
  return out;
}

std::string viaWriter(const Record& r) {
  char text[MaxHitRecordLength];
  return std::string(text, printHitRecord(text, r.receiver, r.source, r.time, r.energy, r.path));
}

// Numbers of every kind a record may hold: ordinary values in a room,
// zeros of both signs, the halfway points of six digits and their
// neighbours, subnormal, huge and non-finite values, and arbitrary bits.
class Values {
 public:
  explicit Values(std::uint32_t seed) : random_(seed) {}
  double next() {
    switch (random_() % 8) {
      case 0:
        return std::uniform_real_distribution<double>(-40.0, 40.0)(random_);
      case 1: {
        const double zeros[] = {0.0, -0.0, 1.0, -1.0, 1e-5, 1e-4, 999999.5, 9.999995};
        return zeros[random_() % 8];
      }
      case 2: {
        // d.ddddd5 × 10^k exactly halfway in decimal, and the doubles beside.
        const double tie = (std::uniform_int_distribution<int>(100000, 999999)(random_) + 0.5) *
                           std::pow(10.0, std::uniform_int_distribution<int>(-12, 8)(random_));
        const double near[] = {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)};
        return near[random_() % 3];
      }
      case 3: {
        const double extremes[] = {
            std::numeric_limits<double>::denorm_min(), std::numeric_limits<float>::denorm_min(),
            std::numeric_limits<float>::max(),         std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::min(),       std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN()};
        return extremes[random_() % 9];
      }
      case 4:
        return std::pow(10.0, std::uniform_real_distribution<double>(-45, 45)(random_));
      default: {
        const std::uint64_t bits = random_();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
    }
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

 private:
  std::mt19937_64 random_;
};

TEST(HitRecord, ReadsExactlyAsPrintfWroteIt) {
  Values values(20261225);
  for (int i = 0; i < 20000; ++i) {
    Record r;
    r.receiver = values.below(65536);
    r.source = static_cast<std::int32_t>(1 + values.below(65536));
    r.time = values.next();
    for (float& band : r.energy.bands) band = static_cast<float>(values.next());
    // Mostly short paths, now and then a full one.
    const std::uint32_t points = i % 50 == 0 ? HitPath::Capacity : values.below(6);
    for (std::uint32_t k = 0; k < points; ++k)
      r.path.push({values.next(), values.next(), values.next()},
                  static_cast<std::uint16_t>(values.below(65536)));
    const std::string expected = viaPrintf(r);
    ASSERT_EQ(viaWriter(r), expected) << "record " << i;
    ASSERT_LE(expected.size(), MaxHitRecordLength);
  }
}

}  // namespace
}  // namespace veltrox
