#pragma once
// The readable form of a skin (skin/default_skin.txt) and its encoding into the stored block.
// Used by the build-time generator and by tests; the engine only ever sees the block.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "skin/skin_format.h"

namespace sellmeter {

// "key = value" lines; a line that begins with '#' is a comment. Colours are #RRGGBB, fonts "height weight name",
// sizes decimal. Every key must be given exactly once. On failure, error names the line.
std::optional<SkinLook> ReadSkinSource(const std::string& text, std::string* error);

// The block for look, with its content length and check value filled in.
std::array<std::uint8_t, kSkinBlockSize> EncodeSkin(const SkinLook& look);

}  // namespace sellmeter
