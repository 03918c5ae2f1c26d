#pragma once
// The skin block the engine is handed: 4,026 bytes beginning ".SHE\0". Its layout is described
// in docs/skin.md. The parser is plain bounded reads with no library calls, so the engine
// (built without a C runtime) and the program share it.
#include <cstddef>
#include <cstdint>

namespace sellmeter {

inline constexpr std::size_t kSkinBlockSize = 4026;
inline constexpr std::size_t kSkinHeaderSize = 16;
inline constexpr std::uint8_t kSkinVersion = 1;
inline constexpr std::size_t kSkinFontNameMax = 31;

// Colours are Windows COLORREF values: 0x00BBGGRR.
struct SkinFont {
  std::uint16_t height = 0;  // pixels
  std::uint16_t weight = 0;  // 100 to 1000, 400 regular, 700 bold
  char name[kSkinFontNameMax + 1] = {};
};

struct SkinLook {
  struct {
    std::uint32_t active, inactive, text, buttonFace, buttonHover, buttonPressed, glyph;
    SkinFont font;
  } caption{};
  struct {
    std::uint32_t active, inactive;
  } frame{};
  struct {
    std::uint32_t face, text;
    SkinFont font;
  } window{};
  struct {
    std::uint32_t face, hover, pressed, border, text;
    SkinFont font;
  } button{};
  struct {
    std::uint32_t line, text;
    SkinFont font;
  } groupBox{};
  struct {
    std::uint32_t normal, focused;
  } editBorder{};
  struct {
    std::uint32_t face, text, divider;
    SkinFont font;
  } listHeader{};
  struct {
    std::uint16_t captionHeight, borderWidth, cornerRadius;
  } sizes{};
};

// The parts of the block, by their kind byte.
enum class SkinPart : std::uint8_t {
  kCaption = 1,
  kFrame = 2,
  kWindow = 3,
  kButton = 4,
  kGroupBox = 5,
  kEditBorder = 6,
  kListHeader = 7,
  kSizes = 8,
};
inline constexpr std::uint8_t kSkinPartCount = 8;

enum class SkinError {
  kNone,
  kWrongSize,       // the block is not 4,026 bytes
  kWrongMagic,      // it does not begin ".SHE\0"
  kUnknownVersion,
  kLengthPastBlock, // a length field runs past the block or its part
  kBadCheck,        // the check value does not match the bytes
  kUnknownPart,
  kRepeatedPart,
  kMissingPart,
  kBadField,        // a colour, font or size outside its range
};

// CRC-32 (the zlib polynomial) of the block with its check field left out.
std::uint32_t SkinCheckValue(const std::uint8_t* block);

// Reads a whole block into look; look is written only when the block is accepted.
SkinError ParseSkin(const std::uint8_t* bytes, std::size_t size, SkinLook* look);

}  // namespace sellmeter
