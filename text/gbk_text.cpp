#include "text/gbk_text.h"

#include <cstring>
#include <vector>

namespace sellmeter {
namespace {

// Width of the character that begins at position i: a lead byte with a byte after it makes a
// double-byte character; a lead byte at the very end stands alone.
std::size_t CharWidth(std::string_view text, std::size_t i) {
  return IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

unsigned char FoldAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

bool IsBlankAt(std::string_view text, std::size_t i, std::size_t width) {
  return (width == 1 && text[i] == ' ') ||
         (width == 2 && text[i] == '\xA1' && text[i + 1] == '\xA1');
}

template <typename Map>
Text MapSingleBytes(std::string_view text, Map map) {
  Text out(text);
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t width = CharWidth(out, i);
    if (width == 1) out[i] = static_cast<char>(map(static_cast<unsigned char>(out[i])));
    i += width;
  }
  return out;
}

}  // namespace

std::size_t FindText(std::string_view haystack, std::string_view needle, std::size_t start,
                     bool ignoreCase) {
  if (start < 1) start = 1;
  const std::size_t n = haystack.size();
  const std::size_t m = needle.size();
  if (m == 0 || start > n || m > n - (start - 1)) return 0;
  // One left-to-right pass (Knuth-Morris-Pratt), so that crafted texts cannot make the search
  // quadratic. With ignoreCase the text is read folded where its bytes stand as characters of
  // their own; a match of such a reading starting on a character boundary lines up with the
  // needle's own characters, so folding the needle by its own characters is the same rule.
  const Text pattern = ignoreCase ? AsciiLower(needle) : Text(needle);
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(pattern[i]); };
  std::vector<std::size_t> border(m, 0);
  for (std::size_t i = 1, b = 0; i < m; ++i) {
    while (b > 0 && at(i) != at(b)) b = border[b - 1];
    if (at(i) == at(b)) ++b;
    border[i] = b;
  }
  const char* data = haystack.data();
  std::size_t boundary = start - 1;   // checks where matches begin; a character boundary
  std::size_t character = start - 1;  // the next character's first byte, for folding
  std::size_t matched = 0;
  for (std::size_t k = start - 1; k < n; ++k) {
    if (matched == 0 && !ignoreCase) {
      const void* hit = std::memchr(data + k, pattern[0], n - k);
      if (hit == nullptr) return 0;
      k = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    }
    auto byte = static_cast<unsigned char>(data[k]);
    if (ignoreCase && k == character) {
      character += CharWidth(haystack, k);
      byte = FoldAscii(byte);
    }
    while (matched > 0 && at(matched) != byte) matched = border[matched - 1];
    if (at(matched) == byte) ++matched;
    if (matched == m) {
      const std::size_t begin = k + 1 - m;
      while (boundary < begin) boundary += CharWidth(haystack, boundary);
      if (boundary == begin) return begin + 1;
      matched = border[m - 1];  // began on a second byte; later matches may overlap it
    }
  }
  return 0;
}

Text TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // end of the last character that is not a blank
  bool leading = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width = CharWidth(text, i);
    if (!IsBlankAt(text, i, width)) {
      if (leading) begin = i;
      leading = false;
      end = i + width;
    }
    i += width;
  }
  if (leading) return {};
  return Text(text.substr(begin, end - begin));
}

Text RemoveBlanks(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width = CharWidth(text, i);
    if (!IsBlankAt(text, i, width)) out.append(text.data() + i, width);
    i += width;
  }
  return out;
}

Text AsciiLower(std::string_view text) { return MapSingleBytes(text, FoldAscii); }

Text AsciiUpper(std::string_view text) {
  return MapSingleBytes(text, [](unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 0x20) : byte;
  });
}

}  // namespace sellmeter
