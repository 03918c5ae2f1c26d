#pragma once
// The skin engine image the program carries in its read-only data, given by the platform
// layer: a Windows build embeds the engine DLL; a host without one gives an empty image.
#include <cstdint>
#include <span>

#include "text/seam.h"

namespace sellmeter {

class EngineImageStore {
 public:
  virtual ~EngineImageStore() = default;
  virtual std::span<const std::uint8_t> Bytes() = 0;
};

EngineImageStore& PlatformEngineImageStore();  // the platform layer's, installed at start-up
using ScopedEngineImageStore = SeamOverride<EngineImageStore>;

inline std::span<const std::uint8_t> StoredEngineImage() {
  return InForce<EngineImageStore>().Bytes();
}

}  // namespace sellmeter
