#include "text/gbk_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace sellmeter {
namespace {

struct FindCase {
  Text haystack;
  Text needle;
  std::size_t start;
  bool ignoreCase;
  std::size_t expected;
};

TEST(FindText, Cases) {
  const FindCase cases[] = {
      {"hello world", "world", 1, false, 7},
      {"hello world", "o", 6, false, 8},
      {"hello world", "o", 0, false, 5},  // a start below 1 counts as 1
      {"hello", "hello", 1, false, 1},
      {"hello", "hello!", 1, false, 0},
      {"hello", "", 1, false, 0},
      {"hello", "o", 6, false, 0},
      {"hello", "o", 99, false, 0},
      {"", "a", 1, false, 0},
      {"Set-COOKIE: a", "set-cookie", 1, false, 0},
      {"Set-COOKIE: a", "set-cookie", 1, true, 1},
      {"xx Location: y", "LOCATION:", 2, true, 4},
      // 81 41 is one character: "A" inside it is not a match, the lone "A" after it is.
      {"\x81\x41\x41", "A", 1, false, 3},
      {"\x81\x41\x41", "a", 1, true, 3},
      {"\x81\x41", "A", 1, false, 0},
      // D5 C5 D5 C5: the middle pair C5 D5 is made of two characters' halves.
      {"\xD5\xC5\xD5\xC5", "\xC5\xD5", 1, false, 0},
      // The walk begins at start: from the second byte, C5 D5 pairs up and D5 C5 is cut.
      {"\xD5\xC5\xD5\xC5", "\xD5\xC5", 2, false, 0},
      {"\xD5\xC5\xD5\xC5", "\xD5\xC5", 3, false, 3},
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      {"\xB0\xA1\xA1x", "\xA1\xA1", 1, false, 0},
      // Folding touches only single-byte characters: 81 41 and 81 61 stay different.
      {"\x81\x61", "\x81\x41", 1, true, 0},
      {"x\x81\x41Y", "\x81\x41y", 1, true, 2},
      {"\xD5\xC5", "\xD5", 1, false, 1},  // a match may begin on a first byte
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindText(c.haystack, c.needle, c.start, c.ignoreCase), c.expected)
        << '"' << c.haystack << "\" / \"" << c.needle << "\" from " << c.start << " ignoreCase=" << c.ignoreCase;
  }
}

TEST(FindText, LongTextWithManyFalseByteMatches) {
  // Every "\xC5\xD5" straddles two characters; the one real match is at the end.
  Text haystack;
  for (int i = 0; i < 10000; ++i) haystack += "\xD5\xC5";
  haystack += "x\xC5\xD5";
  EXPECT_EQ(FindText(haystack, "\xC5\xD5"), haystack.size() - 1);
  EXPECT_EQ(FindText(haystack, "X\xC5", 1, true), haystack.size() - 2);
}

// The rule spelled out the slow way: try every character boundary from start and compare
// byte by byte, folding only bytes that stand as characters of their own.
std::size_t FindTextByWalking(std::string_view haystack, std::string_view needle,
                              std::size_t start, bool ignoreCase) {
  auto fold = [](unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 0x20 : int{b}; };
  if (start < 1) start = 1;
  if (needle.empty()) return 0;
  for (std::size_t p = start - 1; p + needle.size() <= haystack.size();) {
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same;) {
      const auto a = static_cast<unsigned char>(haystack[p + i]);
      const auto b = static_cast<unsigned char>(needle[i]);
      if (IsGbkLeadByte(a) && i + 1 < needle.size()) {
        same = a == b && haystack[p + i + 1] == needle[i + 1];
        i += 2;
      } else {
        same = ignoreCase ? fold(a) == fold(b) : a == b;
        ++i;
      }
    }
    if (same) return p + 1;
    p += IsGbkLeadByte(static_cast<unsigned char>(haystack[p])) && p + 1 < haystack.size() ? 2 : 1;
  }
  return 0;
}

TEST(FindText, AgreesWithTheCharacterWalkOnRandomText) {
  // A small alphabet of letters in both cases, lead bytes and bytes that are letters when they
  // trail, so that matches straddle characters and fold across them often.
  const char alphabet[] = {'a', 'A', 'b', 'B', ':', '\x81', '\xD5', '\xC5', '\x41', '\x61', '\xFE'};
  std::mt19937 random(13);
  auto text = [&](std::size_t length) {
    Text t;
    for (std::size_t i = 0; i < length; ++i) t += alphabet[random() % sizeof alphabet];
    return t;
  };
  for (int round = 0; round < 20000; ++round) {
    const Text haystack = text(random() % 24);
    const Text needle = random() % 3 == 0 && !haystack.empty()
                            ? haystack.substr(random() % haystack.size(), 1 + random() % 4)
                            : text(1 + random() % 4);
    const std::size_t start = random() % (haystack.size() + 2);
    const bool ignoreCase = random() % 2 == 0;
    ASSERT_EQ(FindText(haystack, needle, start, ignoreCase),
              FindTextByWalking(haystack, needle, start, ignoreCase))
        << testing::PrintToString(haystack) << " / " << testing::PrintToString(needle) << " from "
        << start << " ignoreCase=" << ignoreCase;
  }
}

TEST(FindText, CraftedTextsTakeTimeInProportionToTheirLength) {
  // Long partial matches over and over: a search that restarts at every position after a
  // mismatch compares about a quarter of a million bytes per position here, and needs minutes.
  const Text run(1 << 19, 'a');
  const Text haystack = run + "http://" + run;
  const Text needle = Text(1 << 18, 'A') + "b";
  const struct {
    Text haystack;
    Text needle;
    bool ignoreCase;
    std::size_t expected;
  } cases[] = {
      {haystack, needle, true, 0},
      {haystack, AsciiLower(needle), false, 0},
      {haystack, run.substr(0, 1 << 18) + "http://", true, (1 << 19) - (1 << 18) + 1},
      // Halves of double-byte characters everywhere: every byte match begins on a second byte.
      {[] { Text t; for (int i = 0; i < (1 << 19); ++i) t += "\xD5\xC5"; return t; }(),
       [] { Text t; for (int i = 0; i < (1 << 17); ++i) t += "\xC5\xD5"; return t; }(), true, 0},
  };
  for (const auto& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(FindText(c.haystack, c.needle, 1, c.ignoreCase), c.expected);
    // Linear work is milliseconds even under the sanitizers; the bound only tells it from the
    // quadratic one.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  }
}

TEST(Blanks, TrimAndRemove) {
  const struct {
    Text text;
    Text trimmed;
    Text removed;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" \xA1\xA1 a b \xA1\xA1", "a b", "ab"},
      {"\ta\r\n ", "\ta\r\n", "\ta\r\n"},  // tabs and line ends are not blanks
      // B0 A1 is a character; the A1 A1 inside "B0 A1 A1 ..." is not a blank.
      {"\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0"},
      {"x\xB0\xA1\xA1\xA1", "x\xB0\xA1", "x\xB0\xA1"},
      {"a\xA1", "a\xA1", "a\xA1"},  // a lone lead byte at the end stays
      {"\xA1\xA1\xA1", "\xA1", "\xA1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(RemoveBlanks(c.text), c.removed) << '"' << c.text << '"';
  }
}

TEST(AsciiCase, FoldsOnlySingleByteLetters) {
  EXPECT_EQ(AsciiLower("HTTP://Host:80/A"), "http://host:80/a");
  EXPECT_EQ(AsciiUpper("set-cookie: a=b"), "SET-COOKIE: A=B");
  // The second bytes of 81 41 and 81 61 are letters in ASCII, not here.
  EXPECT_EQ(AsciiLower("\x81\x41Z"), "\x81\x41z");
  EXPECT_EQ(AsciiUpper("\x81\x61z"), "\x81\x61Z");
  EXPECT_EQ(AsciiLower("\xC0\xE0"), "\xC0\xE0");
  EXPECT_EQ(AsciiUpper("a\x81"), "A\x81");
}

}  // namespace
}  // namespace sellmeter
