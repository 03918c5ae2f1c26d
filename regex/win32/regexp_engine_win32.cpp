// The Windows RegExp engine: VBScript.RegExp, guarded by the dialect engine on PCRE2.
//
// A backtracking engine without shortcuts can spend minutes on a hostile page (a row pattern
// of lazy gaps over a long line whose cells never close: 2,000 characters took 7 s under Wine,
// 81,000 took 303 s), and a COM call cannot be interrupted. PCRE2's own shortcuts finish such
// pages at once, so its speed says nothing about the component's; instead the search is first
// counted in steps of a plain backtracking search (PCRE2 with its shortcuts off), which track
// the component's time closely, and stopped at a budget:
//   - the dialect engine, with its limits, fails: the search fails, as on Linux;
//   - the plain search passes its budget, or a Global search meets an empty match (some
//     VBScript builds loop on one): the dialect engine's result stands;
//   - otherwise the subject goes to VBScript.RegExp and its result stands; where the component
//     is missing or its call fails, the dialect engine's result takes its place.
#include "regex/pcre2/pcre2_regexp.h"
#include "regex/win32/vbscript_regexp.h"

namespace sellmeter {
namespace {

// Ordinary report pages take about one step per character; the budget leaves the component
// a few times that, about a second of its time on a 5 MB page.
constexpr std::uint64_t kStepsPerUnit = 4;
constexpr std::uint64_t kBaseSteps = 2'000'000;

bool HasEmptyMatch(const RegExpMatchList& matches) {
  for (long i = 0; i < matches.Count(); ++i)
    if (std::unique_ptr<RegExpMatch> match = matches.Item(i); match && match->Length() == 0)
      return true;
  return false;
}

class GuardedRegExp final : public RegExpObject {
 public:
  GuardedRegExp(std::unique_ptr<RegExpObject> guard, std::unique_ptr<RegExpObject> component)
      : guard_(std::move(guard)), component_(std::move(component)) {}

  void SetIgnoreCase(bool value) override {
    guard_->SetIgnoreCase(value);
    if (component_) component_->SetIgnoreCase(value);
  }
  bool IgnoreCase() const override { return guard_->IgnoreCase(); }
  void SetMultiline(bool value) override {
    guard_->SetMultiline(value);
    if (component_) component_->SetMultiline(value);
  }
  bool Multiline() const override { return guard_->Multiline(); }
  void SetGlobal(bool value) override {
    guard_->SetGlobal(value);
    if (component_) component_->SetGlobal(value);
  }
  bool Global() const override { return guard_->Global(); }
  void SetPattern(std::u16string_view pattern) override {
    guard_->SetPattern(pattern);
    if (component_) component_->SetPattern(pattern);
  }
  std::u16string Pattern() const override { return guard_->Pattern(); }

  std::unique_ptr<RegExpMatchList> Execute(std::u16string_view subject) override {
    std::unique_ptr<RegExpMatchList> guarded = guard_->Execute(subject);
    if (!ComponentMayRun(guarded.get(), subject)) return guarded;
    std::unique_ptr<RegExpMatchList> real = component_->Execute(subject);
    return real ? std::move(real) : std::move(guarded);
  }

  std::optional<std::u16string> Replace(std::u16string_view subject,
                                        std::u16string_view replacement) override {
    std::unique_ptr<RegExpMatchList> guarded = guard_->Execute(subject);
    if (ComponentMayRun(guarded.get(), subject))
      if (std::optional<std::u16string> real = component_->Replace(subject, replacement))
        return real;
    if (!guarded) return std::nullopt;
    return guard_->Replace(subject, replacement);
  }

 private:
  bool ComponentMayRun(const RegExpMatchList* guarded, std::u16string_view subject) const {
    if (guarded == nullptr || component_ == nullptr) return false;
    if (guard_->Global() && HasEmptyMatch(*guarded)) return false;
    const std::uint64_t budget = kBaseSteps + kStepsPerUnit * subject.size();
    return PlainBacktrackingSteps(guard_->Pattern(), guard_->IgnoreCase(), guard_->Multiline(),
                                  guard_->Global(), subject, budget)
        .has_value();
  }

  std::unique_ptr<RegExpObject> guard_;
  std::unique_ptr<RegExpObject> component_;
};

class Win32RegExpEngine final : public RegExpEngine {
 public:
  std::unique_ptr<RegExpObject> CreateRegExp() override {
    std::unique_ptr<RegExpObject> guard = CreateDialectRegExp();
    if (!guard) return nullptr;
    return std::make_unique<GuardedRegExp>(std::move(guard), CreateVbscriptRegExp());
  }
};

}  // namespace

RegExpEngine& PlatformRegExpEngine() {
  static Win32RegExpEngine engine;
  return engine;
}

}  // namespace sellmeter
