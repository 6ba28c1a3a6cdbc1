// A library attached in a directory of the benchmark's own, with a parameter
// file and a materials file, so that the benchmarks read nothing of the
// caller's.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/library.h"

namespace veltrox {

// Attaches once per process; later calls keep the library attached then.
inline void attachBenchLibrary() {
  static const bool attached = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrox_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("VELTROX.INI") << "[Parameters]\nLevel=0\n";
    std::ofstream("veltrox.mat") << "1 wall, 0.1 0.1 0.1 0.12 0.15 0.2 0.25 0.3 0.3 0.3, 40, 0.1\n"
                                    "2 panel, 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3, 20, 0.3\n";
    attachLibrary();
    return true;
  }();
  (void)attached;
}

}  // namespace veltrox
