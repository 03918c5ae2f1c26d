#pragma once
// The platform bundle: every layer of the platform the program was built for.

namespace sellmeter {

// Puts each layer's implementation in place behind its seam. Executables call it first thing
// in main; tests of the platform's behaviour get it from their main.
void InstallPlatformLayer();

}  // namespace sellmeter
