// The Linux engine against the dialect: every place where PCRE2's defaults differ from it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "regex/regexp_engine.h"

namespace sellmeter {
namespace {

// One match as the tests compare it: where it starts, counted in UTF-16 units, and the text it
// matched. The defaulted == lets whole vectors of these be checked with a single EXPECT_EQ.
struct Found {
  long firstIndex;
  std::u16string value;
  bool operator==(const Found&) const = default;
};

// Builds a fresh RegExpObject for each call, sets the three flags and then the pattern, and
// returns every match as Found values. It returns nullopt when Execute hands back no list at all.
// The tests use that as "the search failed", whether from a syntax error, a give-up or a bad
// subject. An empty vector instead means the search ran and found nothing. global defaults to
// true, so callers get all matches unless they ask for one.
std::optional<std::vector<Found>> Execute(std::u16string_view pattern, std::u16string subject,
                                          bool ignoreCase = false, bool multiline = false,
                                          bool global = true) {
  std::unique_ptr<RegExpObject> re = PlatformRegExpEngine().CreateRegExp();
  re->SetIgnoreCase(ignoreCase);
  re->SetMultiline(multiline);
  re->SetGlobal(global);
  re->SetPattern(pattern);
  std::unique_ptr<RegExpMatchList> list = re->Execute(subject);
  // A null list is the engine's only failure signal, so it must stay distinct from a list with
  // zero items.
  if (!list) return std::nullopt;
  std::vector<Found> found;
  for (long i = 0; i < list->Count(); ++i) {
    std::unique_ptr<RegExpMatch> m = list->Item(i);
    // Checked for every item, so a reported Length that disagrees with the UTF-16 size of Value
    // fails whichever case produced it.
    EXPECT_EQ(m->Length(), static_cast<long>(m->Value().size()));
    found.push_back({m->FirstIndex(), std::u16string(m->Value())});
  }
  return found;
}

// One parameterised row: a label printed on failure, the pattern, the subject, the two flags and
// the matches expected with global on. An empty expected list requires a successful search that
// finds nothing.
struct DialectCase {
  const char* what;
  std::u16string pattern;
  std::u16string subject;
  bool ignoreCase;
  bool multiline;
  std::vector<Found> expected;
};

// Only a gtest fixture type; the rows come from INSTANTIATE_TEST_SUITE_P below.
class Dialect : public testing::TestWithParam<DialectCase> {};

// Every row runs with global on, so the expected list also pins down how the search advances after
// each match, including after empty ones.
TEST_P(Dialect, MatchesAsTheDialectDoes) {
  const DialectCase& c = GetParam();
  std::optional<std::vector<Found>> found = Execute(c.pattern, c.subject, c.ignoreCase, c.multiline);
  // ASSERT rather than EXPECT, so a failed search stops the test before the optional is
  // dereferenced.
  ASSERT_TRUE(found) << c.what;
  EXPECT_EQ(*found, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    PcreDifferences, Dialect,
    testing::Values(
        DialectCase{"dot stops at LF only", u"a.c", u"a\nc a\rc a\u2028c", false, false,
                    {{4, u"a\rc"}, {8, u"a\u2028c"}}},
        DialectCase{"\\w is ASCII", u"\\w+", u"\u00e9_a1\u00e9", false, false, {{1, u"_a1"}}},
        DialectCase{"\\d is ASCII", u"\\d", u"\u06637", false, false, {{1, u"7"}}},
        DialectCase{"\\s holds VT", u"\\s", u"a\vb", false, false, {{1, u"\v"}}},
        DialectCase{"\\s has no full-width or no-break blank", u"\\s", u"\u3000\u00a0", false, false, {}},
        DialectCase{"\\b follows \\w", u"a\\b", u"a\u00e9", false, false, {{0, u"a"}}},
        DialectCase{"$ only at the end without Multiline", u"a$", u"a\n", false, false, {}},
        DialectCase{"$ before LF with Multiline", u"a$", u"a\na", false, true, {{0, u"a"}, {2, u"a"}}},
        DialectCase{"^ after LF with Multiline", u"^b", u"a\nb", false, true, {{2, u"b"}}},
        DialectCase{"^ only at the start without", u"^b", u"a\nb", false, false, {}},
        DialectCase{"^ after a final LF with Multiline", u"^", u"a\nb\n", false, true,
                    {{0, u""}, {2, u""}, {4, u""}}},
        DialectCase{"^ after CR, U+2028, U+2029 and each half of CRLF with Multiline", u"^.",
                    u"a\rb\u2028c\u2029d\r\ne", false, true,
                    {{0, u"a"}, {2, u"b"}, {4, u"c"}, {6, u"d"}, {9, u"e"}}},
        // The dot takes the CR of a CRLF, which the LF then ends.
        DialectCase{"$ before CR, U+2028, U+2029 with Multiline", u".$", u"a\rb\u2028c\u2029d\r\ne", false,
                    true, {{0, u"a"}, {2, u"b"}, {4, u"c"}, {6, u"d"}, {7, u"\r"}, {9, u"e"}}},
        DialectCase{"$ on each side of LF in CRLF with Multiline", u"$", u"a\r\n", false, true,
                    {{1, u""}, {2, u""}, {3, u""}}},
        DialectCase{"^ and $ keep their meaning in groups and look-aheads", u"(?:^|,)(\\w)(?=$|,)",
                    u"a,bc,d\re", false, true, {{0, u"a"}, {4, u",d"}, {7, u"e"}}},
        DialectCase{"Multiline leaves the dot and \\s alone", u"a.b|\\s", u"a\u2028b\u2029\u0085", false,
                    true, {{0, u"a\u2028b"}}},
        DialectCase{"a class escape before - ends no range", u"[\\d-z]+", u"5-za", false, false,
                    {{0, u"5-z"}}},
        DialectCase{"a class escape after - ends no range", u"[a-\\d]+", u"a-5b", false, false,
                    {{0, u"a-5"}}},
        DialectCase{"\\s and \\W beside - in a class", u"[\\s-z][\\W-\\d]", u" -z- x,5", false, false,
                    {{0, u" -"}, {2, u"z-"}}},
        DialectCase{"\\u and \\x escapes", u"\\u0041\\x42", u"AB", false, false, {{0, u"AB"}}},
        DialectCase{"short \\x and \\u are letters", u"\\x4\\u12", u"x4u12", false, false, {{0, u"x4u12"}}},
        DialectCase{"\\v is the vertical tab only", u"\\v", u"\n\r\f\v", false, false, {{3, u"\v"}}},
        DialectCase{"unknown letter escapes are the letters", u"\\a\\e\\h\\k\\Q\\R\\K\\X\\U", u"aehkQRKXU",
                    false, false, {{0, u"aehkQRKXU"}}},
        DialectCase{"\\c control letter", u"\\cJ", u"\n", false, false, {{0, u"\n"}}},
        DialectCase{"\\c without a letter", u"\\c1", u"\\c1", false, false, {{0, u"\\c1"}}},
        DialectCase{"[ inside a class is a literal", u"[[:alpha:]]", u"b a]", false, false, {{2, u"a]"}}},
        DialectCase{"empty class matches nothing", u"a[]b|c", u"ab c", false, false, {{3, u"c"}}},
        DialectCase{"negated empty class matches anything", u"a[^]b", u"a\nb", false, false, {{0, u"a\nb"}}},
        DialectCase{"unset back-reference matches empty", u"(a)?b\\1", u"b", false, false, {{0, u"b"}}},
        DialectCase{"forward back-reference matches empty", u"\\1(a)", u"a", false, false, {{0, u"a"}}},
        DialectCase{"back-reference beyond the groups is octal", u"(a)\\2", u"a\u0002", false, false,
                    {{0, u"a\u0002"}}},
        DialectCase{"\\8 without eight groups is the digit", u"\\8", u"8", false, false, {{0, u"8"}}},
        DialectCase{"the dialect's group forms", u"(?:a)(?=b)(?!c)(b)", u"ab", false, false, {{0, u"ab"}}},
        DialectCase{"quantifiers, lazy ones, and braces that are not one", u"a{2}b{1,}?c{,2}x+?y*\\+",
                    u"aabc{,2}xy+ aab", false, false, {{0, u"aabc{,2}xy+"}}},
        DialectCase{"( and ? inside a class", u"[(?*]+", u"x(?*", false, false, {{1, u"(?*"}}},
        DialectCase{"\\0 is NUL", u"\\0", std::u16string(u"a\0", 2), false, false,
                    {{1, std::u16string(u"\0", 1)}}},
        DialectCase{"empty matches advance one unit", u"x*", u"abc", false, false,
                    {{0, u""}, {1, u""}, {2, u""}, {3, u""}}},
        DialectCase{"no second try at an empty match's position", u"|a", u"a", false, false,
                    {{0, u""}, {1, u""}}},
        DialectCase{"empty match after a non-empty one", u"a*", u"baa", false, false,
                    {{0, u""}, {1, u"aa"}, {3, u""}}},
        DialectCase{"case folding beyond ASCII", u"\u00e9\u043f\u03c3", u"\u00c9\u041f\u03a3", true, false,
                    {{0, u"\u00c9\u041f\u03a3"}}},
        DialectCase{"case counts when asked", u"\u00e9", u"\u00c9", false, false, {}},
        DialectCase{"a surrogate pair is one character", u".", u"\U0001F600", false, false,
                    {{0, u"\U0001F600"}}},
        DialectCase{"empty matches step over a surrogate pair", u"x*", u"\U0001F600", false, false,
                    {{0, u""}, {2, u""}}}),
    [](const testing::TestParamInfo<DialectCase>& info) { return "case" + std::to_string(info.index); });

// With global off only the first match comes back: index 1, although "baaa" holds three a's.
TEST(Dialect, GlobalOffGivesTheFirstMatchOnly) {
  EXPECT_EQ(Execute(u"a", u"baaa", false, false, false), (std::vector<Found>{{1, u"a"}}));
}

// With "(a)|(b)(c)?" on "b", three groups exist but only the second took part. SubMatches counts
// every group, and Item(0) is the first capturing group, not the whole match. Unset groups and
// indices outside 0..Count()-1 both give an empty item. list->Item outside 0..Count()-1 gives null
// in the same way.
TEST(Dialect, SubMatchesOfUnsetGroupsAreEmptyItems) {
  std::unique_ptr<RegExpObject> re = PlatformRegExpEngine().CreateRegExp();
  re->SetPattern(u"(a)|(b)(c)?");
  std::unique_ptr<RegExpMatchList> list = re->Execute(u"b");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 1);
  std::unique_ptr<RegExpMatch> m = list->Item(0);
  const RegExpSubMatches& sub = m->SubMatches();
  ASSERT_EQ(sub.Count(), 3);
  EXPECT_FALSE(sub.Item(0));
  EXPECT_EQ(sub.Item(1), std::u16string_view(u"b"));
  EXPECT_FALSE(sub.Item(2));
  EXPECT_FALSE(sub.Item(3));
  EXPECT_FALSE(sub.Item(-1));
  EXPECT_FALSE(list->Item(1));
  EXPECT_FALSE(list->Item(-1));
}

// Each pattern must make Execute return null. They include unbalanced groups, a quantifier with
// nothing to repeat, a trailing backslash, a reversed brace range, and PCRE2-only syntax such as
// (*...) verbs, inline flags, look-behind, named, atomic and branch-reset groups, recursion and
// possessive quantifiers.
TEST(Dialect, SyntaxErrorsFailTheSearch) {
  // PCRE2's own group forms and verbs would change the dialect; here they are errors.
  for (const char16_t* pattern : {u"(", u")", u"[a", u"a**", u"?", u"a\\", u"a{2,1}", u"(*UCP)\\w",
                                  u"(*CR)a", u"(?i)a", u"(?s).", u"(?<=a)b", u"(?<n>a)", u"(?#c)a",
                                  u"(?>a)", u"(?|a)", u"(?1)(a)", u"(?", u"a*+", u"a++b", u"a?+", u"a{2}+",
                                  u"a*?+"}) {
    // The message narrows each UTF-16 unit to a char; every pattern in the list is ASCII, so it
    // prints as written.
    EXPECT_FALSE(Execute(pattern, u"aaa")) << std::string(pattern, pattern + std::char_traits<char16_t>::length(pattern));
  }
}

// Where repeated groups differ from ECMAScript (said in docs/extraction.md): a group keeps what
// an earlier iteration captured, and an iteration that matches empty counts once.
TEST(Dialect, RepeatedGroupsKeepEarlierCapturesAndOneEmptyIteration) {
  // groups[g] is nullopt for a group expected to be unset, so an unset group and an empty capture
  // are told apart.
  const struct {
    const char16_t* pattern;
    const char16_t* subject;
    std::vector<std::optional<std::u16string>> groups;
  } cases[] = {
      {u"((a)|b)+", u"ab", {u"b", u"a"}},                 // ECMAScript: "b", unset
      {u"(z)((a+)?(b+)?(c))*", u"zaacbbbcac", {u"z", u"ac", u"a", u"bbb", u"c"}},  // 4th unset
      {u"(a*)*", u"b", {u""}},                            // ECMAScript: unset
      {u"(a|)+b", u"aab", {u""}},                         // ECMAScript: "a"
  };
  // Trace of the first row: "((a)|b)+" on "ab" runs twice. The second pass matches "b" through the
  // other branch, so group 1 becomes "b" while group 2 keeps the "a" from the first pass.
  for (const auto& c : cases) {
    std::unique_ptr<RegExpObject> re = PlatformRegExpEngine().CreateRegExp();
    re->SetPattern(c.pattern);
    std::unique_ptr<RegExpMatchList> list = re->Execute(c.subject);
    // The case needs at least one match, because only Item(0) is inspected.
    ASSERT_TRUE(list && list->Count() >= 1);
    const std::unique_ptr<RegExpMatch> match = list->Item(0);
    const RegExpSubMatches& sub = match->SubMatches();
    // Count() is compared as int, so the vector size is cast to the same type.
    ASSERT_EQ(sub.Count(), static_cast<int>(c.groups.size()));
    for (int g = 0; g < sub.Count(); ++g) {
      const auto item = sub.Item(g);
      // Converted to optional<u16string> so the comparison keeps both presence and text, and the
      // group index is printed on a mismatch.
      EXPECT_EQ(item ? std::optional<std::u16string>(*item) : std::nullopt, c.groups[g]) << g;
    }
  }
}

// With Multiline on, a quantifier placed directly after ^ or $ is a syntax error. "^{a" still
// compiles because "{a" is no brace quantifier, so it is literal text matched at index 0.
TEST(Dialect, MultilineAssertionsCannotBeRepeated) {
  for (const char16_t* pattern : {u"^*a", u"a$+", u"^{2}a", u"$?"}) {
    EXPECT_FALSE(Execute(pattern, u"aaa", false, true)) << std::string(pattern, pattern + std::char_traits<char16_t>::length(pattern));
  }
  EXPECT_EQ(Execute(u"^{a", u"{a", false, true), (std::vector<Found>{{0, u"{a"}}));
}

// Giving up shows as a null list, the same as a syntax error, rather than an endless search.
TEST(Dialect, PathologicalSearchGivesUp) {
  // The required "b" is there, so the engine cannot rule the subject out before backtracking.
  EXPECT_FALSE(Execute(u"(a+)+b", std::u16string(40, u'a') + u"!b"));
  // A second blow-up shape: two adjacent starred alternations that can split 3000 a's in many ways
  // before reaching the "!" that blocks "c".
  EXPECT_FALSE(Execute(u"(?:a|aa)*(?:a|aa)*c", std::u16string(3000, u'a') + u"!c"));
}

// A lone high surrogate followed by "a", and a lone low surrogate at the end, each fail the whole
// search even though an "a" could match elsewhere.
TEST(Dialect, InvalidUtf16SubjectFails) {
  EXPECT_FALSE(Execute(u"a", std::u16string(u"a\xD800" u"a")));
  EXPECT_FALSE(Execute(u"a", std::u16string(u"a\xDC00")));
}

// The flags and the pattern are read again at each Execute. Turning ignore-case on lifts the count
// from 1 to 2, and turning global off brings it back to 1. A pattern that fails to compile is
// still stored and returned by Pattern().
TEST(Dialect, PropertiesChangeBetweenExecutes) {
  std::unique_ptr<RegExpObject> re = PlatformRegExpEngine().CreateRegExp();
  re->SetPattern(u"A");
  re->SetGlobal(true);
  EXPECT_EQ(re->Execute(u"aA")->Count(), 1);
  re->SetIgnoreCase(true);
  EXPECT_EQ(re->Execute(u"aA")->Count(), 2);
  re->SetGlobal(false);
  EXPECT_EQ(re->Execute(u"aA")->Count(), 1);
  re->SetPattern(u"(");
  EXPECT_FALSE(re->Execute(u"aA"));
  EXPECT_EQ(re->Pattern(), u"(");
}

// One Replace row: the pattern, whether every match or only the first is replaced, the replacement
// template and the result expected for "banana".
struct ReplaceCase {
  std::u16string pattern;
  bool global;
  std::u16string replacement;
  std::u16string expected;
};

// Traces: "$2$1" turns each "an" into "na", giving "b"+"na"+"na"+"a". "$01$10" with one group
// reads as $01 then $1 plus a literal "0", so the first "a" becomes "aa0". "$3", "$0" and a
// trailing "$" stay literal. "x*" matches empty at all seven positions, the end included.
TEST(Dialect, ReplaceExpandsLikeEcmaScript) {
  const ReplaceCase cases[] = {
      {u"a", true, u"o", u"bonono"},
      {u"a", false, u"o", u"bonana"},
      {u"(a)(n)", true, u"$2$1", u"bnanaa"},
      {u"n", true, u"[$&|$`|$']", u"ba[n|ba|ana]a[n|bana|a]a"},
      {u"n", false, u"$$", u"ba$ana"},
      {u"(a)(n)", false, u"$3$0$", u"b$3$0$ana"},
      {u"(a)", false, u"$01$10", u"baa0nana"},
      {u"(x)?n", false, u"<$1>", u"ba<>ana"},
      {u"x*", true, u"-", u"-b-a-n-a-n-a-"},
  };
  for (const ReplaceCase& c : cases) {
    std::unique_ptr<RegExpObject> re = PlatformRegExpEngine().CreateRegExp();
    re->SetGlobal(c.global);
    re->SetPattern(c.pattern);
    EXPECT_EQ(re->Replace(u"banana", c.replacement), c.expected);
  }
  // A pattern that fails to compile makes Replace return an empty result rather than the unchanged
  // subject.
  std::unique_ptr<RegExpObject> broken = PlatformRegExpEngine().CreateRegExp();
  broken->SetPattern(u"(");
  EXPECT_FALSE(broken->Replace(u"banana", u"x"));
}

}  // namespace
}  // namespace sellmeter
