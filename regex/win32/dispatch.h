#pragma once
// Late-bound automation: an object reached through IDispatch by member names
// (GetIDsOfNames + Invoke), with owning wrappers for the BSTRs and VARIANTs that cross it.
#include <objbase.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace sellmeter {

// A VARIANT that is cleared when it goes.
class Variant {
 public:
  Variant() { ::ZeroMemory(&value_, sizeof value_); }
  explicit Variant(long number);
  explicit Variant(bool flag);
  // VT_BSTR; a string that cannot be allocated gives VT_EMPTY.
  explicit Variant(std::u16string_view text);
  ~Variant() { Clear(); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  void Clear();
  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }

  // The value as text (VariantChangeType to VT_BSTR); empty for Empty, Null and failures.
  std::u16string Text() const;
  // The value as a 32-bit number; false when it has none.
  bool Long(long& number) const;
  // A VT_DISPATCH value handed over with its reference; null otherwise.
  IDispatch* TakeDispatch();

 private:
  VARIANT value_;
};

// One reference to an automation object.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(IDispatch* object) : object_(object) {}  // takes the reference
  ~Dispatch() { Reset(); }
  Dispatch(Dispatch&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Dispatch& operator=(Dispatch&& other) noexcept;
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;

  // CreateObject(progId); empty when the class is unknown or cannot be created.
  static Dispatch Create(const wchar_t* progId);

  explicit operator bool() const { return object_ != nullptr; }
  void Reset();

  bool Put(const wchar_t* name, Variant& value);
  bool Get(const wchar_t* name, Variant& result, std::initializer_list<Variant*> args = {});
  bool Call(const wchar_t* name, Variant& result, std::initializer_list<Variant*> args = {});

 private:
  bool Invoke(const wchar_t* name, WORD kind, Variant* result,
              std::initializer_list<Variant*> args);
  IDispatch* object_ = nullptr;
};

}  // namespace sellmeter
