// The main of the suites that run over the chosen platform's layers.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
