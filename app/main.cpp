// The veltrox command: the host that loads the library and calls its entry
// points, the Linux counterpart of a rundll host.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* Usage =
    "usage: veltrox [-C DIR] trace MODEL [SWITCHES...]\n"
    "       veltrox [-C DIR] sum LISTFILE\n"
    "       veltrox --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("veltrox 1.6\n");
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Usage, stdout);
    return 0;
  }
  std::fputs(Usage, stderr);
  return 2;
}
