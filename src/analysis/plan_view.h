// The plan of a room: its faces projected onto the floor plane (x, y), its
// sources, and its receivers as the results file places them, each receiver
// coloured by one parameter of one band (`--map T30@1k`) on a scale from the
// lowest to the highest value shown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/report_writer.h"

namespace veltrox {

class Diagnostics;

struct PlanFace {
  std::vector<std::array<double, 2>> corners;  // x, y of every vertex
  bool upright = false;                        // a wall: seen from above it is a line
};

struct PlanModel {
  std::vector<PlanFace> faces;
  std::vector<std::array<double, 3>> sources;
};

// The faces (walls' and doors' included) and sources of a model file;
// ReportError when it cannot be read.
PlanModel readPlanModel(const std::string& path, Diagnostics& diagnostics);

// What the receivers are coloured by.
struct PlanMap {
  int column = 1;  // T30
  int band = 5;    // 1 kHz
};

// "T30@1k", "C80@500", "G@L": a parameter of the report and a band; none
// when either part names nothing.
std::optional<PlanMap> parsePlanMap(const std::string& word);

struct PlanView {
  // Sources from the results file where it places them, else the model's.
  static std::string svg(const std::string& title, const PlanModel& model, const FileReport& file,
                         const PlanMap& map);
};

// The colour of a value at fraction f (0 to 1) of the scale: dark blue
// through green to yellow, readable in grey too.
std::string scaleColour(double f);

}  // namespace veltrox
