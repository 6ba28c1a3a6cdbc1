#include "model/dxf_command.h"

#include <filesystem>
#include <fstream>
#include <locale>
#include <string>
#include <system_error>

#include "foundation/diagnostics.h"
#include "model/entity_list.h"
#include "model/model_reader.h"

namespace veltrox {

namespace {

// MODEL with its extension replaced by "dxf" (added when it has none); the
// directory part is kept as it is.
std::string defaultOutputName(const std::string& model) {
  std::filesystem::path path(model);
  path.replace_extension("dxf");
  return path.string();
}

// The model has been read whole by now, but writing the drawing over it
// would still lose it; "./room.ray" and "room.ray" are one file.
bool sameFile(const std::string& a, const std::string& b) {
  if (std::filesystem::path(a) == std::filesystem::path(b)) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The model named as `trace` names it: a name that does not open as given
// is tried with the extension "ray", so `dxf hall` reads hall.ray.
std::string modelFileName(const std::string& given) {
  std::error_code error;
  if (std::filesystem::is_regular_file(given, error)) return given;
  std::filesystem::path path(given);
  path.replace_extension("ray");
  return std::filesystem::is_regular_file(path, error) ? path.string() : given;
}

}  // namespace

void writeDxfDrawing(std::ostream& out, const Entity& entity) {
  out << "0\nSECTION\n2\nENTITIES\n";
  entity.exportDxf(out);
  out << "0\nENDSEC\n0\nEOF\n";
}

int dxfCommand(int argc, char** argv, Diagnostics& diagnostics) {
  if (argc < 1 || argc > 2) {
    diagnostics.fail("usage: veltrox dxf MODEL [OUT]");
    return 2;
  }
  const std::string modelName = modelFileName(argv[0]);
  const std::string outName = argc == 2 ? std::string(argv[1]) : defaultOutputName(modelName);

  std::ifstream in(modelName, std::ios::binary);
  if (!in) {
    diagnostics.fail("Can't open model file %s", modelName.c_str());
    return 1;
  }
  in.imbue(std::locale::classic());
  EntityList model;
  if (!readModel(in, model, diagnostics)) return 1;

  if (sameFile(outName, modelName)) {
    diagnostics.fail("The drawing %s would replace the model", outName.c_str());
    return 1;
  }
  std::ofstream out(outName, std::ios::binary | std::ios::trunc);
  if (!out) {
    diagnostics.fail("Can't create %s", outName.c_str());
    return 1;
  }
  out.imbue(std::locale::classic());
  writeDxfDrawing(out, model);
  out.flush();
  if (!out) {
    diagnostics.fail("Can't write %s", outName.c_str());
    return 1;
  }
  return 0;
}

}  // namespace veltrox
