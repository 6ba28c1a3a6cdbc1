#include "tracer/escaped_ray_log.h"

#include <fstream>
#include <limits>
#include <locale>
#include <string>

#include "foundation/diagnostics.h"
#include "foundation/output_file.h"
#include "tracer/g_text.h"

namespace veltrox {

void EscapedRayLog::open() {
  close();
  file_ = openOutputFile(EscapedRayFileName, false);
  if (!file_) return;
  std::fputs("Entitylist\n", file_);
  std::fflush(file_);
}

void EscapedRayLog::add(const Ray& ray) {
  if (!file_) return;
  std::fputs(" Ray", file_);
  writePoint(file_, " ", ray.origin.x, ray.origin.y, ray.origin.z);
  writePoint(file_, " ", ray.direction.x, ray.direction.y, ray.direction.z);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void EscapedRayLog::close() {
  if (!file_) return;
  std::fputs("End\n", file_);
  std::fclose(file_);
  file_ = nullptr;
}

bool readFirstEscapedRay(Ray& ray, Diagnostics& diagnostics) {
  std::ifstream in(EscapedRayFileName);
  if (!in) {
    diagnostics.warn("Can't replay a ray: %s not found", EscapedRayFileName);
    return false;
  }
  in.imbue(std::locale::classic());
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  std::string word;
  Vector3 origin;
  Vector3 direction;
  in >> word >> origin.x >> origin.y >> origin.z >> direction.x >> direction.y >> direction.z;
  if (!in || direction == Origin) {
    diagnostics.warn("Can't replay a ray: no complete Ray record in %s", EscapedRayFileName);
    return false;
  }
  ray = Ray::along(direction, origin);
  return true;
}

}  // namespace veltrox
