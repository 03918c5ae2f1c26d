// libFuzzer target: arbitrary patterns and subjects through the pattern translator and the
// engine. First byte: the settings (bit 0 ignore case, 1 multiline, 2 global, 3 UTF-16 path);
// second byte: the pattern's length in bytes; then the pattern, then the subject. The GBK path
// goes through RegexObject (conversions, positions, sub-matches, replacement); the UTF-16 path
// feeds code units (lone surrogates included) to the engine directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "regex/regex_object.h"
#include "regex/regexp_engine.h"

namespace {

std::u16string Units(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const bool ignoreCase = flags & 1, multiline = flags & 2, global = flags & 4;
  std::size_t patternSize = data[1];
  data += 2;
  size -= 2;
  if (patternSize > size) patternSize = size;

  if (flags & 8) {
    std::unique_ptr<RegExpObject> re = PlatformRegExpEngine().CreateRegExp();
    re->SetIgnoreCase(ignoreCase);
    re->SetMultiline(multiline);
    re->SetGlobal(global);
    re->SetPattern(Units(data, patternSize));
    const std::u16string subject = Units(data + patternSize, size - patternSize);
    if (std::unique_ptr<RegExpMatchList> list = re->Execute(subject)) {
      for (long i = 0; i < list->Count() && i < 64; ++i) {
        std::unique_ptr<RegExpMatch> m = list->Item(i);
        if (m->FirstIndex() < 0 || static_cast<std::size_t>(m->FirstIndex() + m->Length()) > subject.size())
          __builtin_trap();
        const RegExpSubMatches& sub = m->SubMatches();
        for (int g = 0; g <= sub.Count(); ++g) sub.Item(g);
      }
    }
    re->Replace(subject, u"[$1$&$`$'$$$99]");
    return 0;
  }

  const std::string_view pattern(reinterpret_cast<const char*>(data), patternSize);
  const std::string_view subject(reinterpret_cast<const char*>(data) + patternSize, size - patternSize);
  RegexObject regex;
  if (regex.Search(pattern, subject, !ignoreCase, multiline, global)) {
    const int count = regex.MatchCount();
    for (int i = 1; i <= count && i <= 64; ++i) {
      int position = -1;
      regex.MatchText(i, &position);
      if (position < -2 || position > static_cast<int>(subject.size())) __builtin_trap();
      for (int g = 1; g <= regex.SubMatchCount(); ++g) regex.SubMatchText(i, g, &position);
    }
    regex.ReplaceMatches("<$1|$&>");
  }
  return 0;
}
