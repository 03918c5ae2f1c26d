// The program takes nothing from its command line.
#include "app/program.h"
#include "platform/platform.h"

int main() {
  sellmeter::InstallPlatformLayer();
  return sellmeter::RunProgram(sellmeter::PlatformAppFramework());
}
