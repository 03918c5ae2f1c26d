#pragma once
// The skin set-up run once the main window exists, and the three call-throughs by which the
// program reaches the engine in SkinModule. Each call-through looks its export up anew and,
// when SkinModule holds no module or the export is missing, makes no call and gives 0.
#include <cstdint>
#include <optional>
#include <span>

#include "text/text_types.h"

namespace sellmeter {

// AttachRes with the stored skin, AdjustAero(255, 0, 0, value or 6, 0, ...), SetAero(true);
// no result is examined.
void SetUpSkin(std::optional<std::int32_t> value = std::nullopt);

std::uint32_t AttachRes(std::span<const std::uint8_t> skin, const Text& text = {},
                        std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0);
std::uint32_t AdjustAero(std::int32_t a1 = 0, std::int32_t a2 = 0, std::int32_t a3 = 0,
                         std::int32_t a4 = 0, std::int32_t a5 = 0, std::int32_t a6 = 0,
                         std::int32_t a7 = 0, std::int32_t a8 = 0, std::int32_t a9 = 0);
std::uint32_t SetAero(bool on);

}  // namespace sellmeter
