// The bodies of the exported entry points, kept in the core so that tests
// can call them in-process. Each call is refused while another one runs (the
// progress window pumps messages, so the host can call again mid-run), and
// no failure leaves the call: it ends with 0 and the library ready again.
#pragma once

#include <functional>

namespace veltrox {

// Runs `body` as one call of the library: 0 at once when a call is under way,
// else 1 when the body returned and 0 when anything was thrown out of it.
int runGuarded(const std::function<void()>& body);

int traceCall(const char* commandLine);
int tracerCall(void* window, void* instance, const char* commandLine, int show);
int sumCall(const char* listFile);
int summerCall(void* window, void* instance, const char* listFile, int show);

}  // namespace veltrox
