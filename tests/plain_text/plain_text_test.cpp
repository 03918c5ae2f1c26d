/*
 * Tests PlainText, which strips tags, comments and unclosed tags from HTML-like text, resolves
 * named and numeric character references, folds blanks into single spaces and trims them, and
 * drops control characters. It also tests ValidUtf8, which keeps well-formed UTF-8 and replaces
 * each bad byte with U+FFFD. Each case pairs an input with the expected output, and the input is
 * streamed into any failure message.
 */
#include "query/plain_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace sellmeter {
namespace {

TEST(PlainText, MarkupReferencesAndBlanks) {
  // A '<' that opens no tag stays as text, and a reference without its closing ';' stays literal.
  // A numeric reference that is zero, a surrogate or out of range becomes U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"秋冬正品保温杯 100", "秋冬正品保温杯 100"},
      {"<a href=\"http://item.taobao.com/item.htm?id=1\" target=\"_blank\">秋冬<b>正品</b>保温杯</a>", "秋冬正品保温杯"},
      {"<A HREF='x'>upper</A>", "upper"},
      {"<a title=\"a > b\">quoted &gt;</a>", "quoted >"},
      {"one<br>two<BR/>three<br />four", "one two three four"},
      {"<!-- <a>hidden</a> -->shown", "shown"},
      {"open <a href=\"x", "open"},
      {"a < b and 3<4", "a < b and 3<4"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#20013;&#x6587;&#X6587;", "中文文"},
      {"&#150;&#153;", "\u2013\u2122"},
      {"&#0;x&#xD800;&#1114112;&#99999999999999;", "\uFFFDx\uFFFD\uFFFD\uFFFD"},
      {"&unknown; & &amp &#; &#x;", "&unknown; & &amp &#; &#x;"},
      {"  a \t\r\n b&nbsp;&nbsp;c\u3000d  ", "a b c d"},
      {"ctl\x01\x1b[2Jx\x7f", "ctl [2Jx"},
      {"bad\xFF\xC0 byte", "bad\uFFFD\uFFFD byte"},
      {"cut \xE4\xB8", "cut \uFFFD\uFFFD"},
      {"", ""},
      {"<b></b> &nbsp; ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PlainText(in), out) << in;
}

TEST(PlainText, ValidUtf8KeepsGoodSequencesAndReplacesBadBytes) {
  // Bad bytes are replaced one by one: the three-byte encoded surrogate yields three U+FFFD, not
  // one.
  const std::pair<std::string, std::string> cases[] = {
      {"张三 ok", "张三 ok"},
      {"\uFFFD kept", "\uFFFD kept"},
      {"a\x80z", "a\uFFFDz"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ValidUtf8(in), out) << in;
}

}  // namespace
}  // namespace sellmeter
