// The skin block: the text source, its encoding, the stored block the build generated, and
// the parser's refusal of damaged blocks.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstring>
#include <functional>

#include "skin/skin_format.h"
#include "skin/skin_source.h"
#include "skin/stored_skin.h"

namespace sellmeter::test {
namespace {

using Block = std::array<std::uint8_t, kSkinBlockSize>;

// Writes the low 16 bits little-endian, low byte first: 0x1234 becomes 34 12.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Stores the low half at p and the high half at p + 2, so 0x11223344 lands as 44 33 22 11.
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
// Recomputes the check value over the damaged block and stores it at offset 12. Cases that change
// another field therefore get past the check and reach the error they aim at. Only the cases that
// skip this step are expected to give kBadCheck.
void Reseal(Block& b) { Put32(b.data() + 12, SkinCheckValue(b.data())); }

// Offset of the part of the given kind in an encoded block.
std::size_t PartAt(const Block& b, SkinPart kind) {
  // Parts follow the header; each is a kind byte, a 16-bit little-endian length, then that many
  // bytes, so the walk steps 3 + length. A part with length bytes 08 00 moves the walk on by 11.
  // The kind asked for must be present, since the loop has no other stop.
  std::size_t at = kSkinHeaderSize;
  while (b[at] != static_cast<std::uint8_t>(kind)) at += 3 + (b[at + 1] | (b[at + 2] << 8));
  return at;
}

// Copies the generated block into a fixed-size array that the cases can change without touching
// the stored original.
Block Stored() {
  Block b;
  std::copy(StoredSkin().begin(), StoredSkin().end(), b.begin());
  return b;
}

// The generator's output holds what skin/default_skin.txt says, and encoding what the parser
// read gives the same bytes back.
TEST(SkinFormatTest, TheStoredSkinCarriesTheTextSource) {
  // Five bytes are compared, so the zero byte after ".SHE" counts too; the wrong-magic case
  // changes that byte, at offset 4.
  EXPECT_EQ(std::memcmp(StoredSkin().data(), ".SHE", 5), 0);
  SkinLook read;
  ASSERT_EQ(ParseSkin(StoredSkin().data(), StoredSkin().size(), &read), SkinError::kNone);
  // COLORREF keeps red in the low byte, so #1F4E79 is read as 0x794E1F.
  EXPECT_EQ(read.caption.active, 0x794E1Fu);  // #1F4E79 as COLORREF
  EXPECT_EQ(read.listHeader.face, 0xEAD8C9u);
  EXPECT_STREQ(read.button.font.name, "Tahoma");
  EXPECT_EQ(read.button.font.height, 12);
  EXPECT_EQ(read.caption.font.weight, 700);
  EXPECT_EQ(read.sizes.captionHeight, 26);
  EXPECT_EQ(read.sizes.borderWidth, 3);
  EXPECT_EQ(read.sizes.cornerRadius, 4);
  // Encoding the parsed look must give back every byte of the stored block, padding included.
  EXPECT_EQ(EncodeSkin(read), Stored());

  std::string error;
  // The text sets only two keys, so the reader refuses it and names a missing key.
  const auto fromText = ReadSkinSource(
      "caption.active = #1f4e79\n# a comment\n\n  sizes.corner_radius  =  4  \n", &error);
  EXPECT_FALSE(fromText);
  EXPECT_EQ(error, "missing caption.inactive");
}

TEST(SkinFormatTest, DamagedBlocksAreRefusedAndLeaveTheLookAlone) {
  const Block good = Stored();
  const struct {
    const char* what;
    std::function<void(Block&)> damage;
    SkinError error;
    // Every case checks a full-size block except the short one, which passes one byte less.
    std::size_t size = kSkinBlockSize;
  } cases[] = {
      {"short block", [](Block&) {}, SkinError::kWrongSize, kSkinBlockSize - 1},
      {"wrong magic", [](Block& b) { b[4] = ' '; Reseal(b); }, SkinError::kWrongMagic},
      {"unknown version", [](Block& b) { b[5] = 2; Reseal(b); }, SkinError::kUnknownVersion},
      {"content length past the block",
       [](Block& b) { Put32(b.data() + 8, kSkinBlockSize - kSkinHeaderSize + 1); Reseal(b); },
       SkinError::kLengthPastBlock},
      {"content length near 4 GiB", [](Block& b) { Put32(b.data() + 8, 0xFFFFFFF0); Reseal(b); },
       SkinError::kLengthPastBlock},
      {"bad check value", [](Block& b) { b[12] ^= 1; }, SkinError::kBadCheck},
      {"padding changed", [](Block& b) { b[kSkinBlockSize - 1] = 1; }, SkinError::kBadCheck},
      {"part length past the content",
       [](Block& b) { Put16(b.data() + PartAt(b, SkinPart::kSizes) + 1, 7); Reseal(b); },
       SkinError::kLengthPastBlock},
      {"font name past its part",
       [](Block& b) { b[PartAt(b, SkinPart::kWindow) + 3 + 8 + 4] = 20; Reseal(b); },
       SkinError::kLengthPastBlock},
      {"unknown part", [](Block& b) { b[PartAt(b, SkinPart::kFrame)] = 9; Reseal(b); },
       SkinError::kUnknownPart},
      {"repeated part",
       [](Block& b) { b[PartAt(b, SkinPart::kFrame)] = 6; Reseal(b); },
       SkinError::kRepeatedPart},
      {"missing part",
       [](Block& b) { Put32(b.data() + 8, static_cast<std::uint32_t>(PartAt(b, SkinPart::kSizes) - kSkinHeaderSize)); Reseal(b); },
       SkinError::kMissingPart},
      {"colour with a high byte",
       [](Block& b) { b[PartAt(b, SkinPart::kButton) + 3 + 3] = 1; Reseal(b); },
       SkinError::kBadField},
      {"caption too tall",
       [](Block& b) { Put16(b.data() + PartAt(b, SkinPart::kSizes) + 3, 65); Reseal(b); },
       SkinError::kBadField},
      {"font name with a control byte",
       [](Block& b) { b[PartAt(b, SkinPart::kWindow) + 3 + 8 + 5] = '\n'; Reseal(b); },
       SkinError::kBadField},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so no damage carries over into a later case.
    Block damaged = good;
    c.damage(damaged);
    SkinLook look;
    // The sentinel 99 shows that a refused block leaves the look untouched.
    look.sizes.captionHeight = 99;
    EXPECT_EQ(ParseSkin(damaged.data(), c.size, &look), c.error);
    EXPECT_EQ(look.sizes.captionHeight, 99);
  }
  SkinLook look;
  // A null block is refused as kWrongSize even when the size given is right.
  EXPECT_EQ(ParseSkin(nullptr, kSkinBlockSize, &look), SkinError::kWrongSize);
}

TEST(SkinFormatTest, TheTextSourceNamesTheLineOfItsFault) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"caption.active = #000000\nshadow = 3\n", "line 2: unknown key shadow"},
      {"frame.active = #000000\nframe.active = #000000\n", "line 2: frame.active given twice"},
      {"caption.active = #1F4E7\n", "line 1: bad value for caption.active"},
      {"caption.font = 12 Tahoma\n", "line 1: bad value for caption.font"},
      {"# only a comment\n", "missing caption.active"},
      {"caption.active #1F4E79\n", "line 1: expected key = value"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadSkinSource(c.text, &error));
    // The expected text is matched as a substring, and on failure the whole message is printed.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sellmeter::test
