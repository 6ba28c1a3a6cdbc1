#include "results/results_file_name.h"

#include "foundation/t_string.h"
#include "settings/trace_settings.h"

namespace veltrox {

namespace {

// Bijective base 26 ("a" is 1, "z" 26, "aa" 27): the letters in front of the
// last letter of a source tag.
std::string leadingLetters(unsigned n) {
  std::string letters;
  while (n > 0) {
    --n;
    letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return letters;
}

}  // namespace

std::string sourceTag(std::uint16_t source) {
  const std::string front = source <= 25 ? std::string("_") : leadingLetters(source / 26);
  return "_" + front + static_cast<char>('a' + source % 26);
}

std::string resultsFileName(const TraceSettings& settings, std::uint16_t source) {
  TFileName name(settings.ModelFile);
  name.setExtension(settings.SaveAll ? sourceTag(source).c_str() : "___");
  return name.str();
}

std::string hitFileName(const TraceSettings& settings, std::uint16_t source) {
  TFileName name(resultsFileName(settings, source));
  char* text = name.buffer(NoIndex);
  text[name.extension() - name.c_str()] = '@';
  return name.str();
}

}  // namespace veltrox
