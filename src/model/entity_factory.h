// Entities by their model-file keyword.
#pragma once

#include <memory>
#include <string>

#include "model/entity.h"

namespace veltrox {

// A new, empty entity of the class the keyword names (any case), or null for
// a word that is none of the seven keywords.
std::unique_ptr<Entity> createEntity(const std::string& keyword);

// Keywords compare without regard to case.
bool keywordIs(const std::string& word, const char* keyword);

}  // namespace veltrox
