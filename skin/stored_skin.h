#pragma once
// The skin block the program stores in its read-only data and hands to the engine; generated
// at build time from skin/default_skin.txt. It lives for the whole process.
#include <cstdint>
#include <span>

#include "skin/skin_format.h"

namespace sellmeter {

std::span<const std::uint8_t, kSkinBlockSize> StoredSkin();

}  // namespace sellmeter
