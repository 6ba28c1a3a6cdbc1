// "ball.ray": the pyramids of the first source as triangles on a sphere of
// radius 10 about the origin, in the model file's list form. The file is
// opened and closed for every line so that a cancelled run leaves it whole.
#pragma once

namespace veltrox {

struct PyramidCell;

inline constexpr const char* BalloonFileName = "ball.ray";

void balloonBegin();
void balloonAdd(const PyramidCell& cell);
void balloonEnd();

}  // namespace veltrox
