// A results file that holds only some of the model's receivers: what one
// task of a run split by receiver groups writes. It is named after the whole
// file with the group in front of the source tag (hall.r3-5.__a for
// hall.__a), so that the groups of a source never meet the whole file, and it
// says in a [Part] paragraph which receivers it holds of how many, so that
// merging the groups can tell a missing or doubled receiver.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "foundation/number_range.h"

namespace veltrox {

struct ReceiverPart {
  NumberRange receivers;
  // The receivers of the whole model.
  std::uint32_t of = 0;
};

// The whole run's results file name with ".rA-B" put before its extension.
std::string receiverPartFileName(const std::string& resultsName, const NumberRange& receivers);

// "[Part]", "Receivers = A-B of N", an empty line.
void writePartSection(std::ostream& out, const ReceiverPart& part);
// The value of the Receivers line back; none when it is not of that form.
std::optional<ReceiverPart> parsePartValue(const std::string& value);

}  // namespace veltrox
