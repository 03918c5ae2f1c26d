/*
 * Turns the readable skin text into a SkinLook, then into the fixed-size stored block.
 * ReadSkinSource matches each "key = value" line against a table of Key entries that point into a
 * local SkinLook. It picks the parser by which pointer is set and requires every key exactly once.
 * EncodeSkin writes the parts in kind order after a 16-byte header. Each part is a kind byte, a
 * 16-bit little-endian payload length and the payload. The check value is filled in last because
 * it is computed over the bytes already written.
 */
#include "skin/skin_source.h"

#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace sellmeter {
namespace {

// Each entry sets one of colour, font or size. ReadSkinSource tries colour first, then font, and
// otherwise treats the key as a size.
struct Key {
  const char* name;
  std::uint32_t* colour = nullptr;
  SkinFont* font = nullptr;
  std::uint16_t* size = nullptr;
};

// The entries point into l, so the table is valid only while l lives. It must be built from the
// SkinLook that will be filled and returned.
std::vector<Key> Keys(SkinLook& l) {
  return {
      {"caption.active", &l.caption.active},
      {"caption.inactive", &l.caption.inactive},
      {"caption.text", &l.caption.text},
      {"caption.button_face", &l.caption.buttonFace},
      {"caption.button_hover", &l.caption.buttonHover},
      {"caption.button_pressed", &l.caption.buttonPressed},
      {"caption.glyph", &l.caption.glyph},
      {"caption.font", nullptr, &l.caption.font},
      {"frame.active", &l.frame.active},
      {"frame.inactive", &l.frame.inactive},
      {"window.face", &l.window.face},
      {"window.text", &l.window.text},
      {"window.font", nullptr, &l.window.font},
      {"button.face", &l.button.face},
      {"button.hover", &l.button.hover},
      {"button.pressed", &l.button.pressed},
      {"button.border", &l.button.border},
      {"button.text", &l.button.text},
      {"button.font", nullptr, &l.button.font},
      {"group_box.line", &l.groupBox.line},
      {"group_box.text", &l.groupBox.text},
      {"group_box.font", nullptr, &l.groupBox.font},
      {"edit_border.normal", &l.editBorder.normal},
      {"edit_border.focused", &l.editBorder.focused},
      {"list_header.face", &l.listHeader.face},
      {"list_header.text", &l.listHeader.text},
      {"list_header.divider", &l.listHeader.divider},
      {"list_header.font", nullptr, &l.listHeader.font},
      {"sizes.caption_height", nullptr, nullptr, &l.sizes.captionHeight},
      {"sizes.border_width", nullptr, nullptr, &l.sizes.borderWidth},
      {"sizes.corner_radius", nullptr, nullptr, &l.sizes.cornerRadius},
  };
}

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines read like LF ones. An
// all-blank string gives "".
std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

bool Number(const std::string& s, unsigned long limit, unsigned long* out) {
  // At most nine digits keeps the value below 10^9, so stoul cannot overflow and throw. Signs,
  // spaces and hex digits are rejected.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *out = std::stoul(s);
  return *out <= limit;
}

bool ParseColour(const std::string& s, std::uint32_t* out) {
  if (s.size() != 7 || s[0] != '#' ||
      s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
    return false;
  }
  // Six hex digits fit in 24 bits. For example, #112233 is read as 0x112233 and stored as
  // 0x332211.
  const unsigned long rgb = std::stoul(s.substr(1), nullptr, 16);
  // Stored as COLORREF: red in the low byte.
  *out = static_cast<std::uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
  return true;
}

bool ParseFont(const std::string& s, SkinFont* out) {
  std::istringstream in(s);
  std::string height;
  std::string weight;
  unsigned long h = 0;
  unsigned long w = 0;
  // Height and weight are the first two whitespace-separated words, each from 0 to 65535.
  if (!(in >> height >> weight) || !Number(height, 0xFFFF, &h) || !Number(weight, 0xFFFF, &w)) {
    return false;
  }
  std::string name;
  // The rest of the line, inner spaces included, is the name. For example, "12 400 My Font" gives
  // height 12, weight 400 and name "My Font".
  std::getline(in, name);
  name = Trim(name);
  if (name.empty() || name.size() > kSkinFontNameMax) return false;
  *out = SkinFont{};
  out->height = static_cast<std::uint16_t>(h);
  out->weight = static_cast<std::uint16_t>(w);
  std::memcpy(out->name, name.data(), name.size());
  return true;
}

// Little-endian: 0x1234 is written as 0x34 then 0x12. Bits above 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}

// The payload holds the colours as 4-byte words. A font adds its height, its weight, a length byte
// and the name bytes without the terminating zero.
void PutPart(std::vector<std::uint8_t>& out, SkinPart kind, std::initializer_list<std::uint32_t> colours,
             const SkinFont* font) {
  std::vector<std::uint8_t> payload;
  for (std::uint32_t c : colours) Put32(payload, c);
  if (font != nullptr) {
    // Bounded at kSkinFontNameMax, so the length byte is at most 31 even if name fills the array.
    const std::size_t length = strnlen(font->name, kSkinFontNameMax);
    Put16(payload, font->height);
    Put16(payload, font->weight);
    payload.push_back(static_cast<std::uint8_t>(length));
    payload.insert(payload.end(), font->name, font->name + length);
  }
  out.push_back(static_cast<std::uint8_t>(kind));
  Put16(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

std::optional<SkinLook> ReadSkinSource(const std::string& text, std::string* error) {
  SkinLook look;
  std::vector<Key> keys = Keys(look);
  std::set<std::string> given;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Prefixes the current line number. It returns nullopt, so each call site can return its result
  // directly.
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) return fail("expected key = value");
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    const Key* key = nullptr;
    // The scan does not stop at a match, so the last matching entry would win. The names in Keys
    // are distinct.
    for (const Key& k : keys) {
      if (name == k.name) key = &k;
    }
    if (key == nullptr) return fail("unknown key " + name);
    // A repeat is caught by name before its value is parsed, so a second line for a key fails even
    // when its value is valid.
    if (!given.insert(name).second) return fail(name + " given twice");
    unsigned long number16 = 0;
    // Colours and fonts are written straight into look through the key's pointer. A size goes
    // through number16 and is narrowed only after its range check.
    const bool ok = key->colour != nullptr ? ParseColour(value, key->colour)
                    : key->font != nullptr ? ParseFont(value, key->font)
                                           : Number(value, 0xFFFF, &number16);
    if (!ok) return fail("bad value for " + name);
    if (key->size != nullptr) *key->size = static_cast<std::uint16_t>(number16);
  }
  // The first missing key in table order is reported. This message carries no line number.
  for (const Key& k : keys) {
    if (given.count(k.name) == 0) {
      if (error != nullptr) *error = std::string("missing ") + k.name;
      return std::nullopt;
    }
  }
  return look;
}

std::array<std::uint8_t, kSkinBlockSize> EncodeSkin(const SkinLook& l) {
  std::vector<std::uint8_t> content;
  PutPart(content, SkinPart::kCaption,
          {l.caption.active, l.caption.inactive, l.caption.text, l.caption.buttonFace,
           l.caption.buttonHover, l.caption.buttonPressed, l.caption.glyph},
          &l.caption.font);
  PutPart(content, SkinPart::kFrame, {l.frame.active, l.frame.inactive}, nullptr);
  PutPart(content, SkinPart::kWindow, {l.window.face, l.window.text}, &l.window.font);
  PutPart(content, SkinPart::kButton,
          {l.button.face, l.button.hover, l.button.pressed, l.button.border, l.button.text},
          &l.button.font);
  PutPart(content, SkinPart::kGroupBox, {l.groupBox.line, l.groupBox.text}, &l.groupBox.font);
  PutPart(content, SkinPart::kEditBorder, {l.editBorder.normal, l.editBorder.focused}, nullptr);
  PutPart(content, SkinPart::kListHeader, {l.listHeader.face, l.listHeader.text, l.listHeader.divider},
          &l.listHeader.font);
  // The sizes part is written directly, with a payload length of 6 for its three 16-bit values.
  content.push_back(static_cast<std::uint8_t>(SkinPart::kSizes));
  Put16(content, 6);
  Put16(content, l.sizes.captionHeight);
  Put16(content, l.sizes.borderWidth);
  Put16(content, l.sizes.cornerRadius);

  // Zero-initialised, so bytes 6-7, the check field until it is set, and everything after the
  // content stay zero.
  std::array<std::uint8_t, kSkinBlockSize> block{};
  const char magic[5] = {'.', 'S', 'H', 'E', 0};
  std::memcpy(block.data(), magic, 5);
  block[5] = kSkinVersion;
  std::vector<std::uint8_t> header;
  // The content length goes at offset 8. It counts only the parts, not the 16-byte header.
  Put32(header, static_cast<std::uint32_t>(content.size()));
  std::memcpy(block.data() + 8, header.data(), 4);
  // With every font name at 31 bytes, the parts total 302 bytes, far below the 4,010 available
  // after the header.
  std::memcpy(block.data() + kSkinHeaderSize, content.data(), content.size());
  header.clear();
  // Computed once magic, version, length and content are in place. It is then written to offsets
  // 12 to 15.
  Put32(header, SkinCheckValue(block.data()));
  std::memcpy(block.data() + 12, header.data(), 4);
  return block;
}

}  // namespace sellmeter
