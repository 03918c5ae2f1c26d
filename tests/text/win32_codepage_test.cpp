// The Windows code-page layer under the test locale (ANSI code page 936).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "text/codepage_api.h"

namespace sellmeter {
namespace {

std::u16string ToWide(unsigned codePage, const std::string& bytes) {
  CodePageApi& api = CodePages();
  const int n = api.MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  api.MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

TEST(Win32CodePages, TheAnsiCodePageIsTheSystems) {
  EXPECT_EQ(::GetACP(), kCpGbk);
  EXPECT_EQ(ToWide(kCpAcp, "\xD5\xC5"), ToWide(kCpGbk, "\xD5\xC5"));
}

TEST(Win32CodePages, DecodesAsRecordedForTheLinuxLayer) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"\xD5\xC5", u"\u5F20"},            // 张
      {"a\x80", u"a\u20AC"},              // the euro sign's single byte
      {"\xFF", u"\uF8F5"},                // a byte no character uses
      {"\xD5\x30", u"?"},                 // a lead byte with an invalid trail: one "?" for both
  };
  for (const Case& c : cases) EXPECT_EQ(ToWide(kCpGbk, c.bytes), c.wide) << c.bytes;
}

TEST(Win32CodePages, ACharacterOutsideGbkBecomesTheDefaultAndSaysSo) {
  CodePageApi& api = CodePages();
  const std::u16string wide = u"A\u0E01";  // Thai ko kai: not in GBK
  char out[8] = {};
  bool used = false;
  const int n = api.WideCharToMultiByte(kCpGbk, 0, wide.data(), static_cast<int>(wide.size()), out,
                                        sizeof out, nullptr, &used);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "A?");
  EXPECT_TRUE(used);
  used = true;
  api.WideCharToMultiByte(kCpGbk, 0, u"A", 1, out, sizeof out, nullptr, &used);
  EXPECT_FALSE(used);
}

}  // namespace
}  // namespace sellmeter
