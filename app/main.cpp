// The window program takes no arguments of its own; --help and --version answer on the console
// without opening the window.
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "platform/platform.h"
#include "sellmeter_version.h"

namespace {

constexpr const char* kUsage =
    "usage: sellmeter [--help | --version]\n"
    "Opens the Sellmeter window: type a seller's Wangwang nickname and press the query button.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("sellmeter %s\n", SELLMETER_VERSION);
      return 0;
    }
    std::fprintf(stderr, "sellmeter: unknown argument \"%s\"\n%s", argv[1], kUsage);
    return 2;
  }
  sellmeter::InstallPlatformLayer();
  return sellmeter::RunProgram(sellmeter::PlatformAppFramework());
}
