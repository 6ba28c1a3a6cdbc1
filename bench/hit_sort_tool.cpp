// Writes a file of hit lines as the tracer writes them, or sorts one as a
// trace sorts its hit file, for bench/compare-hit-sort: the sort of files
// too large for a benchmark's repetitions, timed from outside against the
// system's sort.
//
//   veltrox_hit_sort generate FILE MEGABYTES [SEED]
//   veltrox_hit_sort sort FILE
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "foundation/text_sort.h"
#include "run/messages.h"
#include "tracer/hit_record.h"

namespace veltrox {
namespace {

// Receivers 1 to 100 of one source, times within two seconds, energies over
// twelve decades, up to twelve reflections in a 40 m hall.
int generate(const char* fileName, double megabytes, unsigned seed) {
  std::FILE* f = std::fopen(fileName, "w");
  if (!f) {
    std::perror(fileName);
    return 1;
  }
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double target = megabytes * 1024 * 1024;
  char text[MaxHitRecordLength];
  double written = 0;
  while (written < target) {
    Spectrum energy;
    for (float& band : energy.bands) band = static_cast<float>(std::pow(10.0, -12 * unit(random)));
    HitPath path;
    const int points = static_cast<int>(random() % 13);
    for (int k = 0; k < points; ++k)
      path.push({40 * unit(random), 30 * unit(random), 15 * unit(random)},
                static_cast<std::uint16_t>(random() % 1000));
    const auto receiver = static_cast<std::uint32_t>(1 + random() % 100);
    const std::size_t n = static_cast<std::size_t>(
        printHitRecord(text, receiver, 1, 2.0 * unit(random), energy, path) - text);
    if (std::fwrite(text, 1, n, f) != n) {
      std::perror(fileName);
      return 1;
    }
    written += static_cast<double>(n);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace veltrox

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "generate") == 0)
    return veltrox::generate(argv[2], std::atof(argv[3]),
                             argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 20261225u);
  if (argc == 3 && std::strcmp(argv[1], "sort") == 0) {
    try {
      veltrox::sortTextFile(argv[2], veltrox::boxDiagnostics());
    } catch (...) {
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s generate FILE MEGABYTES [SEED] | sort FILE\n", argv[0]);
  return 2;
}
