/*
 * Parses one fixed-size skin block into a SkinLook. ParseSkin checks size, magic, version, the
 * content length and a CRC, then walks the content as parts, each a kind byte, a u16 payload
 * length and a payload. Part hands each payload to ColoursAndFont or to the sizes check, which
 * write into a scratch SkinLook. Reader bounds every read, and sub-readers from Take keep one
 * part's payload from reading into the next. The caller's look is written only when all parts
 * parsed and every kind appeared exactly once.
 */
#include "skin/skin_format.h"

namespace sellmeter {
namespace {

constexpr std::size_t kContentLengthAt = 8;
constexpr std::size_t kCheckAt = 12;

// Reads within [begin, end) of the block; every read is checked against the end first.
class Reader {
 public:
  Reader(const std::uint8_t* at, std::size_t size) : at_(at), left_(size) {}
  bool U8(std::uint8_t* out) {
    if (left_ < 1) return false;
    *out = at_[0];
    Skip(1);
    return true;
  }
  bool U16(std::uint16_t* out) {
    if (left_ < 2) return false;
    *out = static_cast<std::uint16_t>(at_[0] | (at_[1] << 8));
    Skip(2);
    return true;
  }
  bool U32(std::uint32_t* out) {
    if (left_ < 4) return false;
    *out = static_cast<std::uint32_t>(at_[0]) | (static_cast<std::uint32_t>(at_[1]) << 8) |
           (static_cast<std::uint32_t>(at_[2]) << 16) | (static_cast<std::uint32_t>(at_[3]) << 24);
    Skip(4);
    return true;
  }
  // A sub-reader over the next size bytes.
  bool Take(std::size_t size, Reader* out) {
    if (size > left_) return false;
    *out = Reader(at_, size);
    Skip(size);
    return true;
  }
  const std::uint8_t* At() const { return at_; }
  std::size_t Left() const { return left_; }

 private:
  void Skip(std::size_t n) {
    at_ += n;
    left_ -= n;
  }
  const std::uint8_t* at_;
  std::size_t left_;
};

// Bitwise reflected CRC-32 with no table. 0u - (crc & 1u) is all ones when the low bit is set and
// zero otherwise, so the polynomial is XORed in only for odd values.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// The top byte must be zero, so 0x00FFFFFF passes and 0x01000000 gives false.
bool Colour(Reader& in, std::uint32_t* out) {
  std::uint32_t value = 0;
  if (!in.U32(&value) || (value >> 24) != 0) return false;
  *out = value;
  return true;
}

template <std::size_t N>
bool Colours(Reader& in, std::uint32_t* const (&outs)[N]) {
  for (std::uint32_t* out : outs) {
    if (!Colour(in, out)) return false;
  }
  return true;
}

// height u16, weight u16, name length u8, the name's printable ASCII bytes.
SkinError Font(Reader& in, SkinFont* out) {
  std::uint8_t length = 0;
  if (!in.U16(&out->height) || !in.U16(&out->weight) || !in.U8(&length)) {
    return SkinError::kLengthPastBlock;
  }
  if (out->height < 6 || out->height > 72 || out->weight < 100 || out->weight > 1000 ||
      length == 0 || length > kSkinFontNameMax) {
    return SkinError::kBadField;
  }
  Reader name(nullptr, 0);
  if (!in.Take(length, &name)) return SkinError::kLengthPastBlock;
  // Clears all kSkinFontNameMax + 1 bytes first, so a name shorter than an earlier one leaves no
  // old bytes and always ends in a NUL.
  for (std::size_t i = 0; i < kSkinFontNameMax + 1; ++i) out->name[i] = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = name.At()[i];
    if (c < 0x20 || c > 0x7E) return SkinError::kBadField;
    out->name[i] = static_cast<char>(c);
  }
  return SkinError::kNone;
}

// Colours, then a font when the part has one; the payload must be used up exactly.
template <std::size_t N>
SkinError ColoursAndFont(Reader& in, std::uint32_t* const (&colours)[N], SkinFont* font) {
  // Checked before reading, so a short payload reports kLengthPastBlock rather than kBadField. For
  // example, the caption's seven colours need 28 bytes.
  if (in.Left() < N * 4) return SkinError::kLengthPastBlock;
  if (!Colours(in, colours)) return SkinError::kBadField;
  if (font != nullptr) {
    if (SkinError error = Font(in, font); error != SkinError::kNone) return error;
  }
  // Trailing bytes after the last field reject the part, so a payload must match its layout
  // exactly.
  return in.Left() == 0 ? SkinError::kNone : SkinError::kBadField;
}

SkinError Part(std::uint8_t kind, Reader& in, SkinLook& look) {
  switch (static_cast<SkinPart>(kind)) {
    case SkinPart::kCaption: {
      auto& c = look.caption;
      return ColoursAndFont(in, {&c.active, &c.inactive, &c.text, &c.buttonFace, &c.buttonHover,
                                 &c.buttonPressed, &c.glyph}, &c.font);
    }
    case SkinPart::kFrame:
      return ColoursAndFont(in, {&look.frame.active, &look.frame.inactive}, nullptr);
    case SkinPart::kWindow:
      return ColoursAndFont(in, {&look.window.face, &look.window.text}, &look.window.font);
    case SkinPart::kButton: {
      auto& b = look.button;
      return ColoursAndFont(in, {&b.face, &b.hover, &b.pressed, &b.border, &b.text}, &b.font);
    }
    case SkinPart::kGroupBox:
      return ColoursAndFont(in, {&look.groupBox.line, &look.groupBox.text}, &look.groupBox.font);
    case SkinPart::kEditBorder:
      return ColoursAndFont(in, {&look.editBorder.normal, &look.editBorder.focused}, nullptr);
    case SkinPart::kListHeader: {
      auto& h = look.listHeader;
      return ColoursAndFont(in, {&h.face, &h.text, &h.divider}, &h.font);
    }
    case SkinPart::kSizes: {
      auto& s = look.sizes;
      if (!in.U16(&s.captionHeight) || !in.U16(&s.borderWidth) || !in.U16(&s.cornerRadius)) {
        return SkinError::kLengthPastBlock;
      }
      if (in.Left() != 0 || s.captionHeight < 16 || s.captionHeight > 64 || s.borderWidth < 1 ||
          s.borderWidth > 16 || s.cornerRadius > s.captionHeight / 2) {
        return SkinError::kBadField;
      }
      return SkinError::kNone;
    }
  }
  // Reached for kinds that pass ParseSkin's range check but match no case above.
  return SkinError::kUnknownPart;
}

}  // namespace

// Covers bytes 0 to 11 and everything from kSkinHeaderSize to the end of the block. The stored
// check at 12 is skipped, and so are bytes past contentLength only in that they carry no parts;
// they are still checked.
std::uint32_t SkinCheckValue(const std::uint8_t* block) {
  std::uint32_t crc = Crc32(0xFFFFFFFFu, block, kCheckAt);
  crc = Crc32(crc, block + kSkinHeaderSize, kSkinBlockSize - kSkinHeaderSize);
  return ~crc;
}

SkinError ParseSkin(const std::uint8_t* bytes, std::size_t size, SkinLook* look) {
  if (bytes == nullptr || size != kSkinBlockSize) return SkinError::kWrongSize;
  static constexpr std::uint8_t kMagic[5] = {'.', 'S', 'H', 'E', 0};
  for (std::size_t i = 0; i < 5; ++i) {
    if (bytes[i] != kMagic[i]) return SkinError::kWrongMagic;
  }
  if (bytes[5] != kSkinVersion) return SkinError::kUnknownVersion;
  // The block size is fixed, so these two 8-byte reads cannot fail and their results go unchecked.
  Reader header(bytes + kContentLengthAt, 8);
  std::uint32_t contentLength = 0;
  std::uint32_t check = 0;
  header.U32(&contentLength);
  header.U32(&check);
  Reader block(bytes + kSkinHeaderSize, kSkinBlockSize - kSkinHeaderSize);
  Reader content(nullptr, 0);
  // The content length is bounded before the CRC is computed, so an oversized length reports
  // kLengthPastBlock even when the check is also wrong.
  if (!block.Take(contentLength, &content)) return SkinError::kLengthPastBlock;
  if (check != SkinCheckValue(bytes)) return SkinError::kBadCheck;

  // Parts: kind u8, payload length u16, payload; each kind once, all of them present.
  SkinLook read;
  unsigned seen = 0;
  while (content.Left() > 0) {
    std::uint8_t kind = 0;
    std::uint16_t length = 0;
    Reader payload(nullptr, 0);
    if (!content.U8(&kind) || !content.U16(&length) || !content.Take(length, &payload)) {
      return SkinError::kLengthPastBlock;
    }
    if (kind == 0 || kind > kSkinPartCount) return SkinError::kUnknownPart;
    // Kind k sets bit k, so bit 0 stays clear. A kind seen twice is rejected before its payload is
    // parsed.
    const unsigned bit = 1u << kind;
    if ((seen & bit) != 0) return SkinError::kRepeatedPart;
    seen |= bit;
    if (SkinError error = Part(kind, payload, read); error != SkinError::kNone) return error;
  }
  // The mask sets bits 1 through kSkinPartCount; with 8 kinds it is 0x1FE. Empty content leaves
  // seen at 0 and gives kMissingPart.
  if (seen != ((1u << (kSkinPartCount + 1)) - 2)) return SkinError::kMissingPart;
  *look = read;
  return SkinError::kNone;
}

}  // namespace sellmeter
