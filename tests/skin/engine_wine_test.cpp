// The skin engine and the skin set-up on the Windows host: the engine embedded in the program
// loaded from memory (imports bound to the system DLLs, entry point run), damaged skins refused
// without a crash, and the words that reach a recording stand-in through the real CallAddress.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "skin/engine_image.h"
#include "skin/module_host.h"
#include "skin/skin_format.h"
#include "skin/skin_setup.h"
#include "skin/skin_startup.h"
#include "skin/stored_skin.h"

// A module image defined elsewhere in the test build. It exports RecordedCalls, which RealCallTest
// reads.
extern const std::uint8_t kRecordingEngine[];
extern const std::size_t kRecordingEngineSize;

namespace sellmeter {
namespace {

using Block = std::array<std::uint8_t, kSkinBlockSize>;

// The destructor runs the exit handlers that SkinStartup registered, so the loaded module is
// released even when a test stops early on an ASSERT.
class SkinModuleFixture : public ::testing::Test {
 protected:
  ~SkinModuleFixture() override {
    for (auto& handler : exitHandlers) handler();
  }
  void StartUp() {
    SkinStartup([this](std::function<void()> handler) { exitHandlers.push_back(handler); });
  }
  std::vector<std::function<void()>> exitHandlers;
};

using EmbeddedEngineTest = SkinModuleFixture;

TEST_F(EmbeddedEngineTest, LoadsFromTheProgramsDataAndRefusesDamagedSkins) {
  // The stored engine image must start with the "MZ" DOS signature before it is loaded.
  const auto image = StoredEngineImage();
  ASSERT_GT(image.size(), 2u);
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'Z');
  StartUp();
  ASSERT_NE(SkinModule()->GetBase(), 0u);
  for (const char* name : {"SkinH_AttachRes", "SkinH_AdjustAero", "SkinH_SetAero"}) {
    EXPECT_NE(SkinModule()->GetExport(name), 0u) << name;
  }

  Block good;
  std::copy(StoredSkin().begin(), StoredSkin().end(), good.begin());
  // Each row copies the good block, changes one byte and expects AttachRes to refuse it with 0.
  // XOR with 0x5A always changes the byte it is applied to.
  const struct {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } damage[] = {
      {"wrong magic", 1, 'X'},
      {"content length past the block", 9, 0x40},  // 0x4000 and more: past 4,010 bytes
      {"bad check value", 12, static_cast<std::uint8_t>(good[12] ^ 0x5A)},
  };
  for (const auto& d : damage) {
    Block damaged = good;
    damaged[d.at] = d.value;
    EXPECT_EQ(AttachRes(damaged), 0u) << d.what;
  }
  // A block cut to 100 bytes and an empty span are refused the same way.
  EXPECT_EQ(AttachRes(std::span<const std::uint8_t>(good).first(100)), 0u);
  EXPECT_EQ(AttachRes({}), 0u);

  // The intact skin is accepted with 1. AdjustAero(256) returns 0 where the 255 call returns 1.
  EXPECT_EQ(AttachRes(StoredSkin()), 1u);
  EXPECT_EQ(AdjustAero(255, 0, 0, 6), 1u);
  EXPECT_EQ(AdjustAero(256), 0u);
  EXPECT_EQ(SetAero(true), 1u);
  EXPECT_EQ(SetAero(false), 1u);
  SetUpSkin();
}

// Supplies the bytes of kRecordingEngine. Under ScopedEngineImageStore, SkinStartup loads this
// image, so the test can read which words the set-up sent.
class RecordingImage final : public EngineImageStore {
 public:
  std::span<const std::uint8_t> Bytes() override {
    return {kRecordingEngine, kRecordingEngineSize};
  }
};

using RealCallTest = SkinModuleFixture;

TEST_F(RealCallTest, TheSetUpsWordsArriveThroughCallAddress) {
  RecordingImage image;
  ScopedEngineImageStore scoped(image);
  StartUp();
  ASSERT_NE(SkinModule()->GetBase(), 0u);
  SetUpSkin();
  SetUpSkin(0);
  // 101 is the value the recording image returns for this call, showing the result passes back
  // through unchanged.
  EXPECT_EQ(AttachRes(StoredSkin(), Text("abc"), 1, 2, 3), 101u);

  std::uint32_t count = 0;
  // RecordedCalls is called with the address of count. It writes the number of recorded calls
  // there and returns the address of rows of 11 words, one row per call.
  const std::uint32_t recorded =
      CurrentModuleHost().CallAddress(SkinModule()->GetExport("RecordedCalls"),
                                      {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&count))});
  // Seven calls: three from SetUpSkin(), three from SetUpSkin(0) and the explicit AttachRes.
  ASSERT_EQ(count, 7u);
  const auto* rows = reinterpret_cast<const std::uint32_t(*)[11]>(static_cast<std::uintptr_t>(recorded));
  const std::uint32_t skin = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(StoredSkin().data()));
  // Rows 0 to 2 come from SetUpSkin() and rows 3 to 5 from SetUpSkin(0). The two sets differ only
  // in the fifth word of the row that starts with 2: 6 against 0.
  const std::vector<std::array<std::uint32_t, 11>> expected = {
      {1, skin, 4026, 0, 0, 0, 0, 0, 0, 0, 0},
      {2, 255, 0, 0, 6, 0, 0, 0, 0, 0, 0},
      {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, skin, 4026, 0, 0, 0, 0, 0, 0, 0, 0},
      {2, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), rows[i])) << "call " << i;
  }
  // The last row is the explicit AttachRes call: the skin's address, a nonzero text address, then
  // 1, 2 and 3.
  EXPECT_EQ(rows[6][1], skin);
  EXPECT_NE(rows[6][3], 0u);  // the text's address
  EXPECT_EQ((std::array<std::uint32_t, 3>{rows[6][4], rows[6][5], rows[6][6]}),
            (std::array<std::uint32_t, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace sellmeter
