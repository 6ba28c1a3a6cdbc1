// Reading a whole model file into a list, and writing one.
#pragma once

#include <iosfwd>

namespace veltrox {

class Diagnostics;
class EntityList;
class ModelStream;

// Reads the top keyword (the target's class name, any case) and the list
// that follows into `target`, which is empty on entry. Messages carry the
// model line, which starts at 1 for every model read. False when the top
// keyword is wrong (the target stays empty).
bool readModel(std::istream& in, EntityList& target, Diagnostics& diagnostics);
bool readModel(ModelStream& in, EntityList& target);

// The model-file form of a list: its class name, then its members.
void writeModel(std::ostream& out, const EntityList& model);

}  // namespace veltrox
