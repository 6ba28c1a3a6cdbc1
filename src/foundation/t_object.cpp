#include "foundation/t_object.h"

#include <cstring>
#include <fstream>
#include <locale>

namespace veltrox {

bool TObject::isA(const TObject& other) const {
  return std::strcmp(other.nameOf(), "TObject") == 0;
}

bool TObject::read(std::istream&) {
  return false;
}

bool TObject::write(std::ostream&) const {
  return false;
}

bool TObject::load(const std::string& fileName) {
  std::ifstream in;
  in.imbue(std::locale::classic());
  in.open(fileName);
  const bool ok = read(in);
  return ok;
}

bool TObject::save(const std::string& fileName) const {
  std::ofstream out;
  out.imbue(std::locale::classic());
  out.open(fileName, std::ios::out | std::ios::trunc);
  const bool ok = write(out);
  out.close();
  return ok && !out.fail();
}

int TObject::compare(const TObject&) const {
  return 1;
}

}  // namespace veltrox
