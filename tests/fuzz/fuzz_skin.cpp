// libFuzzer target: arbitrary 4,026-byte skin blocks through the parser the engine uses. Each
// input is tried as it is and with its check value made right, so that damaged part tables
// reach the part walk instead of stopping at the check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "skin/skin_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  std::uint8_t block[kSkinBlockSize] = {};
  std::memcpy(block, data, size < kSkinBlockSize ? size : kSkinBlockSize);
  SkinLook look;
  ParseSkin(block, kSkinBlockSize, &look);
  const std::uint32_t check = SkinCheckValue(block);
  for (int i = 0; i < 4; ++i) block[12 + i] = static_cast<std::uint8_t>(check >> (8 * i));
  if (ParseSkin(block, kSkinBlockSize, &look) == SkinError::kNone) {
    // An accepted block gives fonts the engine can hand on as C strings.
    for (const SkinFont* font : {&look.caption.font, &look.window.font, &look.button.font,
                                 &look.groupBox.font, &look.listHeader.font}) {
      if (std::memchr(font->name, 0, sizeof font->name) == nullptr) __builtin_trap();
    }
  }
  return 0;
}
