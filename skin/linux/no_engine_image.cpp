#include "skin/engine_image.h"

namespace sellmeter {
namespace {

// No skin engine exists for this host: the load at start-up fails on the empty image and the
// window stays unskinned.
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
