// Small rooms for run tests: model texts and the files a run reads.
#pragma once

#include <map>
#include <string>

namespace veltrox::testing {

// A closed 10 x 8 x 4 m box of material 1, with the given extra entities
// (sources and receivers) inside its list.
inline std::string boxRoom(const std::string& inside) {
  return "EntityList\n"
         "Face 0 1 4 0 0 0 10 0 0 10 8 0 0 8 0\n"
         "Face 0 1 4 0 0 4 0 8 4 10 8 4 10 0 4\n"
         "Face 0 1 4 0 0 0 0 8 0 0 8 4 0 0 4\n"
         "Face 0 1 4 10 0 0 10 0 4 10 8 4 10 8 0\n"
         "Face 0 1 4 0 0 0 0 0 4 10 0 4 10 0 0\n"
         "Face 0 1 4 0 8 0 10 8 0 10 8 4 0 8 4\n" +
         inside + "End\n";
}

// Only a floor: most pyramids leave the model.
inline std::string openFloor(const std::string& inside) {
  return "EntityList\nFace 0 1 4 0 0 0 10 0 0 10 8 0 0 8 0\n" + inside + "End\n";
}

inline const char* oneSource = "Source 2 2 1.5 5 4 1.5 0 omni.spk\n";
inline const char* threeSources =
    "Source 2 2 1.5 5 4 1.5 0 omni.spk\n"
    "Source 8 2 1.5 5 4 1.5 0 omni.spk\n"
    "Source 5 6 1.5 5 4 1.5 0 omni.spk\n";
inline const char* oneReceiver = "Receiver 7 5 1.2 8 5 1.2\n";

// The parameter file, materials and a flat speaker file a run reads.
inline std::map<std::string, std::string> runFiles(const std::string& parameters = "") {
  return {
      {"VELTROX.INI", "[Parameters]\n" + parameters},
      {"veltrox.mat", "1 Plaster, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n"},
  };
}

}  // namespace veltrox::testing
