/*
 * Scans the words of a trace for the part options, checks each value as a number range and passes
 * its text on through setenv. optionAt recognises an option and tells how many words it spans;
 * takePartOptions validates, sets the variable and erases those words. A problem ends the scan at
 * once, so options handled before it stay removed and their variables stay set.
 */
#include "part_options.h"

#include <cstdlib>
#include <optional>

#include "foundation/number_range.h"
#include "run/trace_selection.h"

namespace veltrox {

namespace {

struct PartOption {
  const char* name;
  bool sources;  // else receivers
};
constexpr PartOption Options[] = {{"--source", true}, {"--sources", true}, {"--receivers", false}};

// The option word i names (as "--name VALUE" or "--name=VALUE"), its value,
// and how many words it took.
const PartOption* optionAt(const std::vector<std::string>& words, std::size_t i,
                           std::optional<std::string>& value, std::size_t& taken) {
  for (const PartOption& option : Options) {
    const std::string name = option.name;
    if (words[i] == name) {
      // As the last word, the option takes one word and leaves value unset, which the caller
      // reports as a missing range.
      taken = i + 1 < words.size() ? 2 : 1;
      if (taken == 2) value = words[i + 1];
      return &option;
    }
    // The "=" in the prefix keeps "--source" from matching "--sources=2-5".
    if (words[i].rfind(name + "=", 0) == 0) {
      taken = 1;
      value = words[i].substr(name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::string takePartOptions(std::vector<std::string>& words) {
  bool sourcesGiven = false;
  bool receiversGiven = false;
  for (std::size_t i = 0; i < words.size();) {
    std::optional<std::string> value;
    std::size_t taken = 0;
    const PartOption* option = optionAt(words, i, value, taken);
    if (!option) {
      ++i;
      continue;
    }
    const std::string name = option->name;
    if (!value || !parseNumberRange(*value))
      return name + " needs a number or a range A-B (counted from 1)";
    // --source and --sources share one flag, so giving both counts as twice.
    bool& given = option->sources ? sourcesGiven : receiversGiven;
    if (given) return name + " is given twice";
    given = true;
    setenv(option->sources ? SourcesVariable : ReceiversVariable, value->c_str(), 1);
    // i stays put, because the erase moves the next unread word into its place.
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i + taken));
  }
  return {};
}

}  // namespace veltrox
