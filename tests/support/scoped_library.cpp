#include "support/scoped_library.h"

namespace veltrox::testing {

ScopedLibrary::ScopedLibrary(const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) dir.write(name, content);
  attachLibrary();
}

ScopedLibrary::~ScopedLibrary() {
  detachLibrary();
}

}  // namespace veltrox::testing
