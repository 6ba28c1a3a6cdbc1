// Numbers as the model file and the DXF text write them, whatever the
// stream's or the process's locale.
#pragma once

#include <iosfwd>

namespace veltrox {

// The shortest text that reads back as the same double, so that a written
// model reads back unchanged.
void writeModelReal(std::ostream& out, double value);
// Six significant digits, general notation (the DXF form).
void writeDxfReal(std::ostream& out, double value);
// Decimal integer without grouping.
void writeInteger(std::ostream& out, long value);

}  // namespace veltrox
