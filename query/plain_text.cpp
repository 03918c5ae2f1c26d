/*
 * PlainText reads the HTML once, left to right. A '<' that starts a tag or comment skips to its
 * end, and a <br> there counts as a blank. An '&' is decoded by Reference, and any other byte
 * starts a UTF-8 character read by NextCodePoint. Every character goes through put, which turns a
 * run of blanks into one pending space and writes it only before the next non-blank, so no blanks
 * are left at either end. ValidUtf8 uses the same decoder to copy valid sequences unchanged and
 * replace stray bytes.
 */
#include "query/plain_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace sellmeter {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i] and advances i; a byte that starts no valid sequence
// gives U+FFFD and advances by one.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return ++i, lead;
  std::size_t length;
  char32_t cp;
  // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 give values
  // beyond 0x10FFFF, so both fall to the replacement branch.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
  else return ++i, kReplacement;
  // A sequence cut off by the end of the text replaces only its lead byte; each continuation byte
  // after it then fails on its own and is also replaced.
  if (text.size() - i < length) return ++i, kReplacement;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return ++i, kReplacement;
    cp = cp << 6 | (c & 0x3F);
  }
  // The minimum is indexed by length and rejects overlong forms: E0 80 80 decodes to 0, which is
  // below 0x800, so it becomes U+FFFD and i moves on by one.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, kReplacement;
  i += length;
  return cp;
}

// Takes only values up to 0x10FFFF, which is all its callers produce, so four bytes are enough.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsBlank(char32_t cp) {
  // Blanks include the C0 controls, DEL, the C1 controls, and U+00A0 through the same range check.
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The named references a shop page is likely to carry; any other name stays as written.
constexpr std::array<std::pair<std::string_view, char32_t>, 36> kNamed = {{
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},       {"apos", '\''},
    {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},      {"trade", 0x2122},   {"yen", 0xA5},
    {"middot", 0xB7},   {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},   {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"times", 0xD7},     {"divide", 0xF7},
    {"deg", 0xB0},      {"plusmn", 0xB1},   {"laquo", 0xAB},    {"raquo", 0xBB},     {"bull", 0x2022},
    {"euro", 0x20AC},   {"pound", 0xA3},    {"cent", 0xA2},     {"sect", 0xA7},      {"para", 0xB6},
    {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"hearts", 0x2665},  {"star", 0x2606},
    {"rarr", 0x2192},
}};

// Numeric references 128 to 159 name the characters of Windows-1252, as browsers read them.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A character reference at text[i] ('&'): its character and length, or length 0 when the
// '&' starts none and stays as it is.
std::pair<char32_t, std::size_t> Reference(std::string_view text, std::size_t i) {
  const std::size_t semicolon = text.find(';', i + 1);
  // The longest reference read is "&#x10FFFF;"-sized with leading zeros allowed up to a bound.
  if (semicolon == std::string_view::npos || semicolon - i > 32) return {0, 0};
  const std::string_view body = text.substr(i + 1, semicolon - i - 1);
  const std::size_t length = semicolon - i + 1;
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return {0, 0};
    std::uint32_t value = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return {0, 0};
      // The clamp keeps value at most 0x110000, so a long run of digits cannot overflow:
      // "&#99999999999;" ends at 0x110000 and becomes U+FFFD.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
    }
    // The table is indexed by value minus 0x80: "&#150;" takes entry 22.
    if (value >= 0x80 && value <= 0x9F) return {kWindows1252[value - 0x80], length};
    // "&#0;" and surrogate values still use up the whole reference, but yield U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {kReplacement, length};
    return {static_cast<char32_t>(value), length};
  }
  // Names are compared exactly, so "&AMP;" is not found and stays as written.
  for (const auto& [name, cp] : kNamed)
    if (name == body) return {cp, length};
  return {0, 0};
}

bool IsTagStart(std::string_view text, std::size_t i) {
  // A '<' before a space or digit, as in "a < b", is ordinary text.
  if (i + 1 >= text.size()) return false;
  const char c = text[i + 1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

// The position after the tag or comment that starts at text[i]; the end of the text when it
// is never closed (a browser shows nothing of it either).
std::size_t TagEnd(std::string_view text, std::size_t i) {
  if (text.substr(i, 4) == "<!--") {
    // The search for the closing "-->" starts after the opening "<!--", so "<!-->" does not close
    // itself.
    const std::size_t end = text.find("-->", i + 4);
    return end == std::string_view::npos ? text.size() : end + 3;
  }
  char quote = 0;
  for (std::size_t k = i + 1; k < text.size(); ++k) {
    const char c = text[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // A quote opens only right after '=' or a space, so an apostrophe inside a bare word cannot
      // hide the '>'; in <a href='x>y'> the tag ends after the final '>'.
      if (text[k - 1] == '=' || text[k - 1] == ' ') quote = c;
    } else if (c == '>') {
      return k + 1;
    }
  }
  return text.size();
}

bool IsLineBreak(std::string_view tag) {
  if (tag.size() < 4) return false;
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // The tag text includes its '<', so tag[1] and tag[2] hold the name and tag[3] must end it;
  // "<brx>" is not a break.
  if (lower(tag[1]) != 'b' || lower(tag[2]) != 'r') return false;
  const char after = tag[3];
  return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' || after == '\n';
}

}  // namespace

std::string PlainText(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool pendingBlank = false;
  const auto put = [&](char32_t cp) {
    if (IsBlank(cp)) {
      // A blank before any output leaves nothing pending, which drops leading blanks.
      pendingBlank = !out.empty();
      return;
    }
    if (pendingBlank) out += ' ';
    pendingBlank = false;
    AppendUtf8(out, cp);
  };
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<' && IsTagStart(html, i)) {
      const std::size_t end = TagEnd(html, i);
      if (IsLineBreak(html.substr(i, end - i))) put(' ');
      i = end;
    } else if (c == '&') {
      const auto [cp, length] = Reference(html, i);
      // An '&' that starts no reference is copied, and scanning resumes at the next byte, so
      // "&foo;" keeps its text.
      if (length == 0) {
        put('&');
        ++i;
      } else {
        put(cp);
        i += length;
      }
    } else {
      put(NextCodePoint(html, i));
    }
  }
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = NextCodePoint(text, i);
    // A genuine U+FFFD in the text is three bytes; a replaced byte is one.
    if (cp == kReplacement && i - start == 1) {
      AppendUtf8(out, kReplacement);
    } else {
      // Sequences that decode are copied as their original bytes, not encoded again.
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace sellmeter
