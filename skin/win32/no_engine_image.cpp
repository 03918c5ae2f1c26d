#include "skin/engine_image.h"

namespace sellmeter {
namespace {

// Used only when the build has no engine DLL to embed: the load at start-up then fails on the
// empty image and the window stays unskinned.
class NoEngineImage final : public EngineImageStore {
 public:
  std::span<const std::uint8_t> Bytes() override { return {}; }
};

}  // namespace

EngineImageStore& PlatformEngineImageStore() {
  static NoEngineImage store;
  return store;
}

}  // namespace sellmeter
