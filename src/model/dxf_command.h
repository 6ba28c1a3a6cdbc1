// `veltrox dxf MODEL [OUT]`: a model file as a DXF drawing.
#pragma once

#include <iosfwd>

namespace veltrox {

class Diagnostics;
class Entity;

// A complete minimal drawing: the entity's records inside the ENTITIES
// section, then the end-of-file group.
void writeDxfDrawing(std::ostream& out, const Entity& entity);

// argv holds MODEL and optionally OUT (default: MODEL with the extension
// "dxf"). Returns the exit status: 0, 1 when the model cannot be read or the
// drawing written, 2 for a wrong number of words; messages go to standard
// error through `diagnostics`.
int dxfCommand(int argc, char** argv, Diagnostics& diagnostics);

}  // namespace veltrox
