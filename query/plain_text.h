#pragma once
// The words of an extracted text for people who want no markup: a title usually arrives
// wrapped in its link. Works on UTF-8 (the texts after their conversion from the page).
#include <string>
#include <string_view>

namespace sellmeter {

// Tags and comments removed (a <br> reads as a blank), character references decoded, every
// run of blanks (white space, no-break and ideographic spaces, control characters) made one
// space, and blanks at both ends dropped. Bytes that are not UTF-8 and references to no
// character become U+FFFD, so the result is always UTF-8.
std::string PlainText(std::string_view html);

// The text with every byte that is not part of a UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace sellmeter
