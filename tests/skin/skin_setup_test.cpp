// The skin set-up against a module with the three engine exports, over a recording host: the
// calls, their order and their words; and no call at all without an engine.
#include "skin/skin_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "skin/engine_image.h"
#include "skin/skin_startup.h"
#include "tests/skin/pe_builder.h"
#include "tests/skin/recording_host.h"

namespace sellmeter {
namespace {

using test::Hex;

class FakeEngineStore final : public EngineImageStore {
 public:
  std::span<const std::uint8_t> Bytes() override { return image; }
  std::span<const std::uint8_t> Skin() override { return skin; }
  ByteArray image;
  ByteArray skin;
};

class SkinSetUpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto it = exits_.rbegin(); it != exits_.rend(); ++it) (*it)();
  }
  void Start() {
    SkinStartup([this](std::function<void()> handler) { exits_.push_back(std::move(handler)); });
  }
  test::RecordingHost host;
  ScopedModuleHost useHost{host};
  FakeEngineStore store;
  ScopedEngineImageStore useStore{store};

 private:
  std::vector<std::function<void()>> exits_;
};

TEST_F(SkinSetUpTest, CallsTheThreeExportsInOrderWithTheirWords) {
  test::PeBuilder b;
  b.Put16(test::kCharacteristics, 0x0102);
  b.AddExports(1, {0x300, 0x310, 0x320},
               {{"SkinH_AdjustAero", 1}, {"SkinH_AttachRes", 0}, {"SkinH_SetAero", 2}});
  b.PadTo(0x400);
  store.image = b.Build();
  store.skin = ByteArray(4026, 0x53);
  Start();
  ASSERT_NE(SkinModule(), nullptr);
  const std::uint32_t base = SkinModule()->GetBase();
  ASSERT_NE(base, 0u);
  host.log.clear();

  SetUpSkin();
  SetUpSkin(0);
  const std::string skin =
      Hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(store.skin.data())));
  const std::string attach = "CallAddress " + Hex(base + 0x300) + " " + skin + " 0xfba 0x0";
  const std::string setAero = "CallAddress " + Hex(base + 0x320) + " 0x1 0x0 0x0";
  const std::vector<std::string> expected = {
      attach, "CallAddress " + Hex(base + 0x310) + " 0xff 0x0 0x0 0x6", setAero,
      attach, "CallAddress " + Hex(base + 0x310) + " 0xff 0x0 0x0", setAero};
  EXPECT_EQ(host.Logged("CallAddress"), expected);
}

TEST_F(SkinSetUpTest, MakesNoCallWithoutAnEngine) {
  SetUpSkin();  // before start-up: no SkinModule
  Start();      // the empty image loads nothing
  SetUpSkin();
  EXPECT_EQ(AttachRes({}), 0u);
  EXPECT_EQ(SetAero(false), 0u);
  EXPECT_TRUE(host.Logged("CallAddress").empty());
}

}  // namespace
}  // namespace sellmeter
