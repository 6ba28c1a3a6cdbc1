#include "run/hit_file.h"

#include <cstdio>

#include "foundation/output_file.h"
#include "results/results_file_name.h"
#include "run/messages.h"
#include "settings/trace_settings.h"

namespace veltrox {

HitFile::~HitFile() {
  close();
}

void HitFile::open(const TraceSettings& settings, std::uint16_t source) {
  close();
  const std::string name = hitFileName(settings, source);
  const bool fresh = source == 0 || settings.SaveAll;
  // A link at the name is replaced, never written through.
  output_.file = openOutputFile(name, !fresh);
  if (!output_.file) boxDiagnostics().fatalf("Can't create %s", name.c_str());
  output_.source = source;
  std::setvbuf(output_.file, nullptr, _IOFBF, 4096);
}

void HitFile::close() {
  if (output_.file) std::fclose(output_.file);
  output_.file = nullptr;
}

}  // namespace veltrox
