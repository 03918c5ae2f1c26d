// The Windows RegExp engine and COM layer: VBScript.RegExp through late binding, checked
// against the dialect engine on PCRE2, and the guard that keeps hostile pages away from it.
#include <gtest/gtest.h>

#include <string>

#include "query/report_extraction.h"
#include "regex/com_api.h"
#include "regex/pcre2/pcre2_regexp.h"
#include "regex/regex_object.h"
#include "regex/win32/vbscript_regexp.h"

namespace sellmeter {
namespace {

struct Options {
  bool ignoreCase, multiline, global;
};

std::u16string Describe(RegExpObject& regExp, const std::u16string& pattern, Options o,
                        const std::u16string& subject) {
  regExp.SetIgnoreCase(o.ignoreCase);
  regExp.SetMultiline(o.multiline);
  regExp.SetGlobal(o.global);
  regExp.SetPattern(pattern);
  std::unique_ptr<RegExpMatchList> matches = regExp.Execute(subject);
  if (!matches) return u"(failed)";
  std::u16string out;
  for (long i = 0; i < matches->Count(); ++i) {
    std::unique_ptr<RegExpMatch> match = matches->Item(i);
    if (!match) return u"(no item)";
    out += u"[" + std::u16string(match->Value()) + u"@" + std::u16string(1, char16_t(u'0' + match->FirstIndex() % 40)) + u"]";
    for (int g = 0; g < match->SubMatches().Count(); ++g) {
      std::optional<std::u16string_view> group = match->SubMatches().Item(g);
      out += group ? u"(" + std::u16string(*group) + u")" : u"(-)";
    }
  }
  return out;
}

// The component and the dialect engine agree on the patterns the program uses and on the
// dialect's corners that the component shares on every host.
TEST(WindowsRegExp, TheComponentAgreesWithTheDialectEngine) {
  RegexObject holdsCom;
  if (!CreateVbscriptRegExp()) GTEST_SKIP() << "VBScript.RegExp is not installed";
  struct Case {
    std::u16string pattern, subject;
    Options options;
  } cases[] = {
      {u"<td>(.*?)</td>", u"<TD>x</TD><td>y</td>", {true, true, true}},
      {u"<td>(.*?)</td>", u"<TD>x</TD><td>y</td>", {false, true, false}},
      {u"\"data\">([^<]+)</span>", u"<span class=\"data\">12.5</span>\n<b class=\"data\">7</span>", {true, true, true}},
      {u"<meta.+?charset=[^\\w]?([-\\w]+)", u"<META http-equiv=x content=\"text/html; CHARSET=utf-8\">", {true, true, true}},
      {u"^b\\w+$", u"abc\nbcd\nbe", {false, true, true}},
      {u"^b\\w+$", u"abc\nbcd\nbe", {false, false, true}},
      {u"(a)|(b)", u"ab", {false, true, true}},
      {u"(\\d+)-(\\d+)?", u"1-2 3- 45-6", {false, true, true}},
      {u"\\s\\S\\w\\W", u" x_! a1\t", {false, true, true}},
      {u"a.c", u"abc a\nc", {false, true, true}},
      {u"[^<]+", u"<p>one</p><p>two</p>", {false, true, true}},
      {u"(?:ab)+(?=c)", u"ababc abab", {false, true, true}},
      {u"\u5F20(.)", u"\u5F20\u4E09 \u674E\u56DB \u5F20\u98DE", {false, true, true}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RegExpObject> component = CreateVbscriptRegExp();
    std::unique_ptr<RegExpObject> dialect = CreateDialectRegExp();
    EXPECT_EQ(Describe(*component, c.pattern, c.options, c.subject),
              Describe(*dialect, c.pattern, c.options, c.subject))
        << std::string(c.pattern.begin(), c.pattern.end());
  }
}

TEST(WindowsRegExp, TheRegexObjectOverTheInstalledEngine) {
  RegexObject regex;
  EXPECT_FALSE(regex.Search("(", "abc"));
  EXPECT_EQ(regex.MatchCount(), 0);
  ASSERT_TRUE(regex.Search("<td>(.*?)</td>", "<TD>x</TD> <td>y</td>"));
  EXPECT_EQ(regex.MatchCount(), 2);
  EXPECT_EQ(regex.SubMatchText(1, 1), "x");
  EXPECT_EQ(regex.SubMatchText(2, 1), "y");
  EXPECT_EQ(regex.ReplaceMatches("[$1]"), "[x] [y]");
  int position = 0;
  ASSERT_TRUE(regex.Search("c", "abcabc"));
  EXPECT_EQ(regex.MatchText(2, &position), "c");
  EXPECT_EQ(position, 5);
  // An empty match under Global stays with the dialect engine: a component that loops on it
  // is never asked.
  ASSERT_TRUE(regex.Search("x*", "abc"));
  EXPECT_EQ(regex.MatchCount(), 4);
  EXPECT_EQ(regex.ReplaceMatches("-"), "-a-b-c-");
}

// Pictures on one line whose cells never close: a plain backtracking engine spends minutes
// here, while the dialect engine finishes at once (with JIT) or at its limits (without). An
// ordinary page is well inside the budget of the plain search.
TEST(WindowsRegExp, AHostilePageDoesNotReachTheComponent) {
  std::string page;
  while (page.size() < 81000) page += "<img src=\"p.jpg\" alt=\"x\"><td>cell <td>open ";
  RegexObject regex;
  regex.Search(ProductRowPattern, page);
  EXPECT_EQ(regex.MatchCount(), 0);

  const std::u16string pattern(ProductRowPattern.begin(), ProductRowPattern.end());
  const std::u16string hostile(page.begin(), page.end());
  EXPECT_FALSE(PlainBacktrackingSteps(pattern, true, true, true, hostile, 50'000'000));
  std::string ordinary;
  while (ordinary.size() < 81000) {
    ordinary += "<tr><td><img src=\"http://img/1.jpg\"></td>\n";
    for (int cell = 0; cell < 6; ++cell) ordinary += "<td>" + std::to_string(cell) + "</td>\n";
    ordinary += "</tr>\n";
  }
  const std::u16string plain(ordinary.begin(), ordinary.end());
  const std::optional<std::uint64_t> steps = PlainBacktrackingSteps(pattern, true, true, true, plain, 50'000'000);
  ASSERT_TRUE(steps);
  EXPECT_LT(*steps, 4 * plain.size());
}

TEST(WindowsCom, InitialisationNestsAndBalances) {
  EXPECT_EQ(Com().CoInitialize(nullptr), kComOk);
  EXPECT_EQ(Com().CoInitialize(nullptr), kComFalse);
  {
    RegexObject regex;  // holds a pair of its own
    EXPECT_TRUE(regex.Search("a", "a"));
  }
  Com().CoUninitialize();
  Com().CoUninitialize();
  EXPECT_EQ(Com().CoInitialize(nullptr), kComOk);
  Com().CoUninitialize();
}

}  // namespace
}  // namespace sellmeter
