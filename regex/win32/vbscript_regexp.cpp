/*
 * Wraps a late-bound VBScript.RegExp object behind the RegExpObject interface. Setters write each
 * property through Dispatch::Put and keep a local copy only when the write succeeds, and the
 * getters answer from those copies. Execute passes the subject to the object's Execute method and
 * wraps the returned collection in a VbMatchList, which reads Count once and, on each Item call,
 * copies one match and its submatches into a VbMatch. A failed COM step becomes a null list or
 * nullopt, on which GuardedRegExp falls back to the dialect engine's result.
 */
#include "regex/win32/vbscript_regexp.h"

#include <vector>

#include "regex/win32/dispatch.h"

namespace sellmeter {
namespace {

// One Item of the collection, read out whole: the views the interface hands out stay valid
// while this lives, and no COM call is made after the collection was read.
class VbMatch final : public RegExpMatch, public RegExpSubMatches {
 public:
  std::u16string value;
  long firstIndex = 0;
  long length = 0;
  // One entry per submatch, in the component's order, so Item(0) is the component's SubMatches
  // item 0.
  std::vector<std::optional<std::u16string>> groups;

  std::u16string_view Value() const override { return value; }
  long FirstIndex() const override { return firstIndex; }
  long Length() const override { return length; }
  // The match is its own submatch collection, so the returned reference lives exactly as long as
  // this object.
  const RegExpSubMatches& SubMatches() const override { return *this; }
  int Count() const override { return static_cast<int>(groups.size()); }
  std::optional<std::u16string_view> Item(int index) const override {
    // Out-of-range indexes and groups that took no part both give nullopt, which keeps them apart
    // from a group that matched the empty string.
    if (index < 0 || index >= Count() || !groups[static_cast<std::size_t>(index)]) return std::nullopt;
    return std::u16string_view(*groups[static_cast<std::size_t>(index)]);
  }
};

class VbMatchList final : public RegExpMatchList {
 public:
  explicit VbMatchList(Dispatch matches) : matches_(std::move(matches)) {
    Variant count;
    // Count is read once here. A failed read or conversion, or a negative count, leaves the list
    // empty, and Item checks its index against this cached number.
    if (!matches_.Get(L"Count", count) || !count.Long(count_) || count_ < 0) count_ = 0;
  }

  long Count() const override { return count_; }

  std::unique_ptr<RegExpMatch> Item(long index) const override {
    if (index < 0 || index >= count_) return nullptr;
    Variant at(index);
    Variant item;
    // Each Item call goes back to the collection and caches nothing, so asking twice for one index
    // makes two full sets of COM calls.
    if (!matches_.Get(L"Item", item, {&at})) return nullptr;
    Dispatch match(item.TakeDispatch());
    if (!match) return nullptr;
    auto out = std::make_unique<VbMatch>();
    Variant value, first, length, subMatches;
    // All three core properties must be read or the whole match is dropped, while a failure on
    // SubMatches below only leaves the groups empty.
    if (!match.Get(L"Value", value) || !match.Get(L"FirstIndex", first) ||
        !match.Get(L"Length", length) || !first.Long(out->firstIndex) ||
        !length.Long(out->length))
      return nullptr;
    out->value = value.Text();
    if (match.Get(L"SubMatches", subMatches)) {
      Dispatch groups(subMatches.TakeDispatch());
      Variant groupCount;
      long n = 0;
      if (groups && groups.Get(L"Count", groupCount) && groupCount.Long(n)) {
        for (long g = 0; g < n; ++g) {
          Variant which(g);
          Variant group;
          // VT_EMPTY marks a group that took no part in the match, and a failed Item read is
          // recorded the same way, as nullopt.
          if (groups.Get(L"Item", group, {&which}) && group.value().vt != VT_EMPTY)
            out->groups.emplace_back(group.Text());
          else
            out->groups.emplace_back(std::nullopt);
        }
      }
    }
    return out;
  }

 private:
  // mutable so that the const Item can make its calls through it.
  mutable Dispatch matches_;
  long count_ = 0;
};

class VbRegExp final : public RegExpObject {
 public:
  explicit VbRegExp(Dispatch object) : object_(std::move(object)) {}

  void SetIgnoreCase(bool value) override { Set(L"IgnoreCase", ignoreCase_, value); }
  bool IgnoreCase() const override { return ignoreCase_; }
  void SetMultiline(bool value) override { Set(L"Multiline", multiline_, value); }
  bool Multiline() const override { return multiline_; }
  void SetGlobal(bool value) override { Set(L"Global", global_, value); }
  bool Global() const override { return global_; }
  void SetPattern(std::u16string_view pattern) override {
    Variant value(pattern);
    // A rejected Put keeps the previous pattern, so Pattern() reports what the component last
    // accepted.
    if (object_.Put(L"Pattern", value)) pattern_.assign(pattern);
  }
  std::u16string Pattern() const override { return pattern_; }

  std::unique_ptr<RegExpMatchList> Execute(std::u16string_view subject) override {
    Variant text(subject);
    Variant result;
    // A failed call gives null, and GuardedRegExp then returns the dialect engine's list instead.
    if (!object_.Call(L"Execute", result, {&text})) return nullptr;
    Dispatch matches(result.TakeDispatch());
    if (!matches) return nullptr;
    return std::make_unique<VbMatchList>(std::move(matches));
  }

  std::optional<std::u16string> Replace(std::u16string_view subject,
                                        std::u16string_view replacement) override {
    Variant text(subject);
    Variant with(replacement);
    Variant result;
    if (!object_.Call(L"Replace", result, {&text, &with})) return std::nullopt;
    return result.Text();
  }

 private:
  // The local flag changes only when Put succeeds, so IgnoreCase, Multiline and Global report what
  // the component accepted, and a failed write keeps the old value.
  void Set(const wchar_t* name, bool& field, bool value) {
    Variant flag(value);
    if (object_.Put(name, flag)) field = value;
  }

  Dispatch object_;
  bool ignoreCase_ = false;
  bool multiline_ = false;
  bool global_ = false;
  std::u16string pattern_;
};

}  // namespace

std::unique_ptr<RegExpObject> CreateVbscriptRegExp() {
  // Null when creation fails; GuardedRegExp then holds a null component, skips it in every setter
  // and never lets it run.
  Dispatch object = Dispatch::Create(L"VBScript.RegExp");
  if (!object) return nullptr;
  return std::make_unique<VbRegExp>(std::move(object));
}

}  // namespace sellmeter
