#include "model/model_reader.h"

#include <istream>
#include <ostream>
#include <string>

#include "model/entity_factory.h"
#include "model/entity_list.h"
#include "model/model_stream.h"

namespace veltrox {

bool readModel(std::istream& in, EntityList& target, Diagnostics& diagnostics) {
  ModelStream stream(in, diagnostics);
  return readModel(stream, target);
}

bool readModel(ModelStream& in, EntityList& target) {
  in.modelLine = 0;
  ++in.modelLine;
  std::string word;
  in.word(word);  // an empty text gives the empty word
  if (in.tooLong(word)) return false;
  if (!keywordIs(word, target.nameOf())) {
    in.diagnostics.warn("'%s' instead of '%s' in line %u", word.c_str(), target.nameOf(),
                        unsigned{in.modelLine});
    return false;
  }
  target.read(in);
  return true;
}

void writeModel(std::ostream& out, const EntityList& model) {
  out << model.nameOf();
  model.write(out, 0);
}

}  // namespace veltrox
