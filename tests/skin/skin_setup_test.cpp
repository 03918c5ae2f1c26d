// The skin set-up and its three calls through SkinModule, over a recording host: the exact
// ten words of each call, calls skipped when there is nothing to call, and a look-up at every
// call.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "skin/engine_image.h"
#include "skin/skin_setup.h"
#include "skin/skin_startup.h"
#include "skin/stored_skin.h"
#include "tests/skin/pe_builder.h"
#include "tests/skin/recording_host.h"

namespace sellmeter::test {
namespace {

constexpr std::uint32_t kAttachRva = 0x300;
constexpr std::uint32_t kAdjustRva = 0x310;
constexpr std::uint32_t kSetAeroRva = 0x320;

class ImageStore final : public EngineImageStore {
 public:
  std::span<const std::uint8_t> Bytes() override { return image; }
  ByteArray image;
};

// A DLL without imports whose exports are the engine's three (those listed), at imageBase.
ByteArray EngineImage(std::vector<ExportName> names, std::uint32_t imageBase = kPreferredBase) {
  PeBuilder b;
  b.AppendWords({0xC3C3C3C3});
  b.Put32(kEntryPoint, kDataRva);
  b.Put32(kImageBase, imageBase);
  b.AddExports(1, {kAttachRva, kAdjustRva, kSetAeroRva}, names);
  b.PadTo(0x400);
  return b.Build();
}

struct Call {
  std::uint32_t address;
  CallWords words;
  bool operator==(const Call&) const = default;
};

class SkinSetupTest : public ::testing::Test {
 protected:
  SkinSetupTest() {
    host.onCall = [this](std::uint32_t address, const CallWords& words) {
      // The entry point accepts the load; the exports give 0, which the set-up must not act on.
      if ((address & 0xFFF) == kDataRva) return 1u;
      calls.push_back({address, words});
      return 0u;
    };
  }
  ~SkinSetupTest() override { Exit(); }

  void Exit() {
    for (auto it = exitHandlers.rbegin(); it != exitHandlers.rend(); ++it) (*it)();
    exitHandlers.clear();
  }

  // Start-up with store.image, then only the calls the set-up makes are kept.
  void StartUp() {
    Exit();
    SkinStartup([this](std::function<void()> handler) { exitHandlers.push_back(handler); });
    calls.clear();
  }

  RecordingHost host;
  ScopedModuleHost scopedHost{host};
  ImageStore store;
  ScopedEngineImageStore scopedStore{store};
  std::vector<std::function<void()>> exitHandlers;
  std::vector<Call> calls;
};

const std::vector<ExportName> kAllThree = {
    {"SkinH_AttachRes", 0}, {"SkinH_AdjustAero", 1}, {"SkinH_SetAero", 2}};

TEST_F(SkinSetupTest, MakesTheThreeCallsInOrderWithTheirExactWords) {
  store.image = EngineImage(kAllThree);
  StartUp();
  const std::uint32_t base = SkinModule()->GetBase();
  ASSERT_NE(base, 0u);

  struct {
    std::optional<std::int32_t> argument;
    std::uint32_t shadowWord;
  } cases[] = {{std::nullopt, 6}, {0, 0}, {12, 12}, {-1, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    calls.clear();
    SetUpSkin(c.argument);
    ASSERT_EQ(calls.size(), 3u);
    // The stored skin itself is handed over, not a copy.
    const std::uint32_t skinWord = calls[0].words[0];
    EXPECT_EQ(host.DataAt(skinWord).data(), StoredSkin().data());
    EXPECT_EQ(calls[0], (Call{base + kAttachRva, {skinWord, 4026, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(calls[1],
              (Call{base + kAdjustRva, {255, 0, 0, c.shadowWord, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(calls[2], (Call{base + kSetAeroRva, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  }
}

TEST_F(SkinSetupTest, CallsThatCannotBeMadeAreSkipped) {
  struct {
    const char* what;
    ByteArray image;  // empty: the load fails and SkinModule holds nothing
    std::vector<std::uint32_t> calledRvas;
  } cases[] = {
      {"no module", {}, {}},
      {"no AdjustAero", EngineImage({{"SkinH_AttachRes", 0}, {"SkinH_SetAero", 2}}),
       {kAttachRva, kSetAeroRva}},
      // Exit leaves the module mapped, so each image asks for a place of its own.
      {"names in other case", EngineImage({{"skinh_attachres", 0}, {"SkinH_AdjustAero", 1},
                                           {"SKINH_SETAERO", 2}}, 0x30000000),
       {kAdjustRva}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store.image = c.image;
    StartUp();
    SetUpSkin();
    std::vector<std::uint32_t> rvas;
    for (const Call& call : calls) rvas.push_back(call.address - SkinModule()->GetBase());
    EXPECT_EQ(rvas, c.calledRvas);
  }
}

TEST_F(SkinSetupTest, TheCallThroughOperationsPassTheirArgumentsAndResultsUnchanged) {
  store.image = EngineImage(kAllThree);
  StartUp();
  const std::uint32_t base = SkinModule()->GetBase();
  host.onCall = [&](std::uint32_t address, const CallWords& words) {
    calls.push_back({address, words});
    return 0xDEADBEEFu;
  };
  calls.clear();
  const std::uint8_t block[3] = {1, 2, 3};
  const std::optional<Text> name = Text("skin.she");  // the address handed on is its own
  EXPECT_EQ(AttachRes(block, name, 7, -2, 9), 0xDEADBEEFu);
  EXPECT_EQ(host.TextAt(calls[0].words[2]), "<bad>");  // program data, not a mapped block
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.DataAt(calls[0].words[2]).data())),
            "skin.she");
  EXPECT_EQ(host.DataAt(calls[0].words[0]).data(), block);
  EXPECT_EQ(calls[0].words[1], 3u);
  EXPECT_EQ((std::vector<std::uint32_t>(calls[0].words.begin() + 3, calls[0].words.end())),
            (std::vector<std::uint32_t>{7, 0xFFFFFFFE, 9, 0, 0, 0, 0}));
  // Empty block and empty text: address 0.
  EXPECT_EQ(AttachRes({}, Text()), 0xDEADBEEFu);
  EXPECT_EQ(calls[1], (Call{base + kAttachRva, {}}));
  EXPECT_EQ(AdjustAero(1, 2, 3, 4, 5, 6, 7, 8, 9), 0xDEADBEEFu);
  EXPECT_EQ(calls[2], (Call{base + kAdjustRva, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}}));
  EXPECT_EQ(SetAero(false), 0xDEADBEEFu);
  EXPECT_EQ(calls[3], (Call{base + kSetAeroRva, {}}));
}

TEST_F(SkinSetupTest, AModuleLoadedAgainBetweenTwoCallsIsReachedAtItsNewAddress) {
  store.image = EngineImage(kAllThree);
  StartUp();
  const std::uint32_t first = SkinModule()->GetBase();
  AttachRes(StoredSkin());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].address, first + kAttachRva);
  ASSERT_TRUE(SkinModule()->LoadFromMemory(EngineImage(kAllThree, 0x20000000)));
  const std::uint32_t second = SkinModule()->GetBase();
  ASSERT_NE(second, first);
  calls.clear();
  SetAero(true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].address, second + kSetAeroRva);
}

}  // namespace
}  // namespace sellmeter::test
