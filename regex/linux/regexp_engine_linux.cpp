// On Linux the dialect engine on PCRE2 is the RegExp engine.
#include "regex/pcre2/pcre2_regexp.h"

namespace sellmeter {
namespace {

class DialectEngine final : public RegExpEngine {
 public:
  std::unique_ptr<RegExpObject> CreateRegExp() override { return CreateDialectRegExp(); }
};

}  // namespace

RegExpEngine& PlatformRegExpEngine() {
  static DialectEngine engine;
  return engine;
}

}  // namespace sellmeter
