#include "skin/engine_image.h"

namespace sellmeter {
namespace {

// The image store of a host without an engine (Linux), or of a build with no engine DLL to
// embed: the load at start-up fails on the empty image and the window stays unskinned.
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
