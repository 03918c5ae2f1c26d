// Every fuzz target runs over the platform's own layers, installed once before the first input.
#include "platform/platform.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sellmeter::InstallPlatformLayer();
  return 0;
}
