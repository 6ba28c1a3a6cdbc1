// "escaped.ray": the central rays of the pyramids that left the model, in
// the model file's list form, and the reading of its first ray for a replay.
#pragma once

#include <cstdio>

#include "foundation/geometry.h"
#include "tracer/pyramid.h"

namespace veltrox {

class Diagnostics;

inline constexpr const char* EscapedRayFileName = "escaped.ray";

class EscapedRayLog {
 public:
  EscapedRayLog() = default;
  ~EscapedRayLog() { close(); }
  EscapedRayLog(const EscapedRayLog&) = delete;
  EscapedRayLog& operator=(const EscapedRayLog&) = delete;

  // Creates or truncates the file and writes its first line. A file that
  // cannot be created is not reported; adding to it then does nothing.
  void open();
  void add(const Ray& centralRay);
  // The pyramid's central ray: from where it last reflected, along its axis.
  void add(const Pyramid& pyramid) { add(pyramid.ray); }
  // Writes "End" and closes; nothing when not open.
  void close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

// Reads the first logged ray. A missing file or an incomplete first record
// is reported with a warning and gives false, so nothing is traced.
bool readFirstEscapedRay(Ray& ray, Diagnostics& diagnostics);

}  // namespace veltrox
