#include "results/receiver_part.h"

#include <ostream>

namespace veltrox {

std::string receiverPartFileName(const std::string& resultsName, const NumberRange& receivers) {
  const std::size_t slash = resultsName.find_last_of("/\\");
  const std::size_t dot = resultsName.find_last_of('.');
  const std::string group =
      ".r" + std::to_string(receivers.first) + "-" + std::to_string(receivers.last);
  // A name without an extension gets the group at its end.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return resultsName + group;
  return resultsName.substr(0, dot) + group + resultsName.substr(dot);
}

void writePartSection(std::ostream& out, const ReceiverPart& part) {
  out << "[Part]\nReceivers = " << part.receivers.first << '-' << part.receivers.last << " of "
      << part.of << "\n\n"
      << std::flush;
}

std::optional<ReceiverPart> parsePartValue(const std::string& value) {
  const std::size_t of = value.find(" of ");
  if (of == std::string::npos) return std::nullopt;
  const auto range = parseNumberRange(value.substr(0, of));
  const auto total = parseNumberRange(value.substr(of + 4));
  if (!range || !total || total->first != total->last || range->last > total->first)
    return std::nullopt;
  return ReceiverPart{*range, total->first};
}

}  // namespace veltrox
