/*
 * Maps the charset names that pages declare to Windows code page numbers through one fixed table.
 */
#include "http/win32/charset_code_pages.h"

#include <string>

namespace sellmeter {
namespace {

// One table entry: a lower-case ASCII name and the Windows code page number it stands for.
struct Charset {
  std::string_view name;
  unsigned codePage;
};

// The names browsers and Adodb.Stream take for the code pages Windows converts; iso-8859-1 and
// its aliases read as windows-1252, as browsers read them.
constexpr Charset kCharsets[] = {
    {"utf-8", 65001},        {"utf8", 65001},          {"unicode-1-1-utf-8", 65001},
    {"gbk", 936},            {"gb2312", 936},          {"x-gbk", 936},
    {"cp936", 936},          {"windows-936", 936},     {"ms936", 936},
    {"gb18030", 54936},      {"big5", 950},            {"big5-hkscs", 950},
    {"x-x-big5", 950},       {"cp950", 950},           {"shift_jis", 932},
    {"shift-jis", 932},      {"sjis", 932},            {"x-sjis", 932},
    {"ms_kanji", 932},       {"windows-31j", 932},     {"cp932", 932},
    {"euc-jp", 20932},       {"x-euc-jp", 20932},      {"euc-kr", 949},
    {"ks_c_5601-1987", 949}, {"cp949", 949},           {"windows-949", 949},
    {"iso-2022-jp", 50220},  {"koi8-r", 20866},        {"koi8-u", 21866},
    {"us-ascii", 20127},     {"ascii", 20127},         {"iso-8859-1", 1252},
    {"latin1", 1252},        {"l1", 1252},             {"iso_8859-1", 1252},
    {"iso-8859-2", 28592},   {"iso-8859-3", 28593},    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},   {"iso-8859-6", 28596},    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},   {"iso-8859-9", 28599},    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},  {"windows-874", 874},     {"tis-620", 874},
    {"windows-1250", 1250},  {"windows-1251", 1251},   {"windows-1252", 1252},
    {"windows-1253", 1253},  {"windows-1254", 1254},   {"windows-1255", 1255},
    {"windows-1256", 1256},  {"windows-1257", 1257},   {"windows-1258", 1258},
    {"cp1250", 1250},        {"cp1251", 1251},         {"cp1252", 1252},
    {"unicode", kCpUtf16Le}, {"utf-16", kCpUtf16Le},   {"utf-16le", kCpUtf16Le},
    {"unicodefffe", kCpUtf16Be}, {"utf-16be", kCpUtf16Be},
};

}  // namespace

// Folds only ASCII letters to lower case before the lookup, so "GB2312" becomes "gb2312" and gives
// 936, and "UTF-16" gives kCpUtf16Le. An empty name, one over 32 units, or one with any unit of
// 0x80 or more gives 0 without a lookup.
unsigned CodePageOfCharset(std::u16string_view name) {
  if (name.empty() || name.size() > 32) return 0;
  std::string lower;
  for (char16_t c : name) {
    // Every table name is ASCII, so such a unit could never match.
    if (c >= 0x80) return 0;
    lower += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
  // A linear search over the table; no match gives 0, which callers read as an unknown charset.
  for (const Charset& charset : kCharsets)
    if (charset.name == lower) return charset.codePage;
  return 0;
}

}  // namespace sellmeter
