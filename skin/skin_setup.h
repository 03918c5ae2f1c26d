#pragma once
// The skin set-up run when the main window has been created, and the three calls through
// which the program reaches the skin engine held by SkinModule. Each call looks its export up
// by name every time, passes ten argument words (the unused ones 0) and gives the engine's
// result unchanged; when SkinModule holds nothing or the export is missing, the call is not
// made and gives 0.
#include <cstdint>
#include <optional>
#include <span>

#include "text/text_types.h"

namespace sellmeter {

// AttachRes with the stored skin, AdjustAero(255, -, -, shadow), SetAero(true), in that order,
// each whatever the one before gave. shadow is 6 when omitted.
void SetUpSkin(std::optional<std::int32_t> shadow = std::nullopt);

// SkinH_AttachRes(skin address, skin length, text address, a, b, c); an empty block or text
// is passed as address 0.
std::uint32_t AttachRes(std::span<const std::uint8_t> skin, const std::optional<Text>& text = {},
                        std::optional<std::int32_t> a = {}, std::optional<std::int32_t> b = {},
                        std::optional<std::int32_t> c = {});

// SkinH_AdjustAero(a1, ..., a9), each 0 when omitted.
std::uint32_t AdjustAero(std::optional<std::int32_t> a1 = {}, std::optional<std::int32_t> a2 = {},
                         std::optional<std::int32_t> a3 = {}, std::optional<std::int32_t> a4 = {},
                         std::optional<std::int32_t> a5 = {}, std::optional<std::int32_t> a6 = {},
                         std::optional<std::int32_t> a7 = {}, std::optional<std::int32_t> a8 = {},
                         std::optional<std::int32_t> a9 = {});

// SkinH_SetAero(1 or 0).
std::uint32_t SetAero(bool on);

}  // namespace sellmeter
