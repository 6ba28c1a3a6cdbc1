#include "model/entity_factory.h"

#include "model/door.h"
#include "model/entity_list.h"
#include "model/face.h"
#include "model/hole.h"
#include "model/receiver.h"
#include "model/source.h"
#include "model/wall.h"

namespace veltrox {

bool keywordIs(const std::string& word, const char* keyword) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  std::size_t i = 0;
  for (; i < word.size() && keyword[i] != '\0'; ++i) {
    if (lower(static_cast<unsigned char>(word[i])) != lower(static_cast<unsigned char>(keyword[i])))
      return false;
  }
  return i == word.size() && keyword[i] == '\0';
}

std::unique_ptr<Entity> createEntity(const std::string& keyword) {
  if (keywordIs(keyword, "EntityList")) return std::make_unique<EntityList>();
  if (keywordIs(keyword, "Wall")) return std::make_unique<Wall>();
  if (keywordIs(keyword, "Face")) return std::make_unique<Face>();
  if (keywordIs(keyword, "Hole")) return std::make_unique<Hole>();
  if (keywordIs(keyword, "Door")) return std::make_unique<Door>();
  if (keywordIs(keyword, "Source")) return std::make_unique<Source>();
  if (keywordIs(keyword, "Receiver")) return std::make_unique<Receiver>();
  return nullptr;
}

}  // namespace veltrox
