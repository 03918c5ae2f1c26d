#pragma once
// Windows code pages by the charset names pages declare.
#include <string_view>

namespace sellmeter {

inline constexpr unsigned kCpUtf16Le = 1200;
inline constexpr unsigned kCpUtf16Be = 1201;

// The code page a charset name stands for (ASCII case ignored); 0 for a name not known.
unsigned CodePageOfCharset(std::u16string_view name);

}  // namespace sellmeter
