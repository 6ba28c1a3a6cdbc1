#include "model/entity.h"

namespace veltrox {

void Entity::getBounds(Vector3& min, Vector3& max) const {
  min = Vector3(NotFound, NotFound, NotFound);
  max = Vector3(-NotFound, -NotFound, -NotFound);
  extendBounds(min, max);
}

}  // namespace veltrox
