// The one way a call ends early: the failure has been reported through the
// Diagnostics of the call, and the entry point that catches this ends the
// call with failure. It never ends the host process.
#pragma once

#include <stdexcept>
#include <string>

namespace veltrox {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace veltrox
