// The readers under fuzzing. Each target takes one input as the whole text of
// a file and hands it to a reader the way a run does; it returns 0 and must
// neither touch memory it does not own nor loop for ever, whatever the bytes.
// The same functions serve libFuzzer (the fuzz preset builds one program per
// target) and the ordinary test build, which replays the seeds and every
// input kept under regressions/TARGET/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrox::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

int fuzzModel(const std::uint8_t* data, std::size_t size);
int fuzzParameters(const std::uint8_t* data, std::size_t size);
int fuzzMaterials(const std::uint8_t* data, std::size_t size);
int fuzzLoudspeaker(const std::uint8_t* data, std::size_t size);
int fuzzResults(const std::uint8_t* data, std::size_t size);
int fuzzSumList(const std::uint8_t* data, std::size_t size);

// The process-wide library the readers reach, attached once in a folder of
// its own with a silent window system, and a file there holding the input
// for the readers that open files by name.
void prepareLibrary();
const char* inputFile(const std::uint8_t* data, std::size_t size, const char* extension);

}  // namespace veltrox::fuzz
