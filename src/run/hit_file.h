// The hit records of a run: the file of the source being traced, opened by
// the driver for each source while HitLevel asks for records and closed when
// the source is left, also through a failure. The tracers look the file up
// through output() at every record.
#pragma once

#include <cstdint>
#include <string>

#include "tracer/trace_context.h"

namespace veltrox {

class TraceSettings;

class HitFile {
 public:
  HitFile() = default;
  // Closes a file still open.
  ~HitFile();
  HitFile(const HitFile&) = delete;
  HitFile& operator=(const HitFile&) = delete;

  // Opens the hit file of a source (appending to it for later sources when
  // all sources share one results file); "Can't create %s" is fatal.
  void open(const TraceSettings& settings, std::uint16_t source);
  void close();
  bool isOpen() const { return output_.file != nullptr; }

  std::FILE* file() const { return output_.file; }
  const HitOutput& output() const { return output_; }

 private:
  HitOutput output_;
};

}  // namespace veltrox
