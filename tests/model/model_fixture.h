// Reading model texts in tests: the tree as a short description and the
// warnings that reading gave.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "model/entity_list.h"
#include "model/face.h"
#include "model/model_reader.h"
#include "run/messages.h"
#include "support/recording_window_system.h"

namespace veltrox::testing {

// "Face(3)" for a surface with its vertex count, "Wall[...]" and
// "EntityList[...]" for lists, "Source", "Receiver"; members separated by
// single spaces.
inline std::string describe(const Entity& e) {
  if (e.isSurface())
    return std::string(e.nameOf()) + "(" + std::to_string(static_cast<const Face&>(e).vertexCount) +
           ")";
  if (e.kind() == KindEntityList || e.kind() == KindWall) {
    std::string text = std::string(e.nameOf()) + "[";
    const auto& list = static_cast<const EntityList&>(e);
    for (const Entity* m = list.head(); m; m = m->next()) {
      if (m != list.head()) text += " ";
      text += describe(*m);
    }
    return text + "]";
  }
  return e.nameOf();
}

struct ReadResult {
  bool topKeyword = false;
  std::string tree;
  std::vector<std::string> warnings;
};

inline ReadResult readText(const std::string& text, EntityList& model) {
  RecordingWindowSystem windows;
  std::istringstream in(text);
  ReadResult result;
  result.topKeyword = readModel(in, model, boxDiagnostics());
  result.tree = describe(model);
  for (const auto& box : windows.boxes) result.warnings.push_back(box.text);
  return result;
}

inline ReadResult readText(const std::string& text) {
  EntityList model;
  return readText(text, model);
}

}  // namespace veltrox::testing
