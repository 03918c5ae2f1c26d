#pragma once
// The skin engine image and the skin the program carries in its read-only data, given by the
// platform layer: a Windows build embeds the engine DLL and its skin; a host without the engine
// gives both empty.
#include <cstdint>
#include <span>

#include "text/seam.h"

namespace sellmeter {

class EngineImageStore {
 public:
  virtual ~EngineImageStore() = default;
  virtual std::span<const std::uint8_t> Bytes() = 0;
  // The skin in the engine's own format, handed to it as it is.
  virtual std::span<const std::uint8_t> Skin() = 0;
};

EngineImageStore& PlatformEngineImageStore();  // the platform layer's, installed at start-up
using ScopedEngineImageStore = SeamOverride<EngineImageStore>;

inline std::span<const std::uint8_t> StoredEngineImage() {
  return InForce<EngineImageStore>().Bytes();
}

inline std::span<const std::uint8_t> StoredSkin() { return InForce<EngineImageStore>().Skin(); }

}  // namespace sellmeter
