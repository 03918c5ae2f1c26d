/*
 * Wraps VARIANTs and IDispatch references for late-bound automation calls. Each COM function comes
 * from the Com32 table; a null pointer means the step is skipped or reported as failure. Put, Get
 * and Call all route through Invoke, which resolves the member by name, reverses the arguments and
 * writes into a result Variant that owns the returned value.
 */
#include "regex/win32/dispatch.h"

#include <vector>

#include "regex/win32/com_library.h"

namespace sellmeter {

Variant::Variant(long number) : Variant() {
  value_.vt = VT_I4;
  value_.lVal = number;
}

Variant::Variant(bool flag) : Variant() {
  value_.vt = VT_BOOL;
  value_.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

// With no allocator, or a failed allocation, the value stays VT_EMPTY from the default
// constructor. The length is narrowed to UINT.
Variant::Variant(std::u16string_view text) : Variant() {
  const auto allocate = Com32().sysAllocStringLen;
  if (allocate == nullptr) return;
  BSTR string = allocate(reinterpret_cast<const OLECHAR*>(text.data()),
                         static_cast<UINT>(text.size()));
  if (string == nullptr) return;
  value_.vt = VT_BSTR;
  value_.bstrVal = string;
}

// Zeroing after VariantClear leaves VT_EMPTY even when VariantClear could not be bound.
void Variant::Clear() {
  if (const auto clear = Com32().variantClear) clear(&value_);
  ::ZeroMemory(&value_, sizeof value_);
}

std::u16string Variant::Text() const {
  const ComFunctions& com = Com32();
  if (com.variantChangeType == nullptr || com.sysStringLen == nullptr) return {};
  // A BSTR is copied with its stored length, so embedded nulls survive. Other types are converted
  // into a temporary and read back through this branch.
  if (value_.vt == VT_BSTR) {
    if (value_.bstrVal == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(value_.bstrVal),
                          com.sysStringLen(value_.bstrVal));
  }
  if (value_.vt == VT_EMPTY || value_.vt == VT_NULL) return {};
  Variant converted;
  if (FAILED(com.variantChangeType(converted.get(), const_cast<VARIANT*>(&value_), 0, VT_BSTR))) return {};
  return converted.Text();
}

// Converting into a temporary leaves this value unchanged, and number is written only on success.
bool Variant::Long(long& number) const {
  const auto change = Com32().variantChangeType;
  if (change == nullptr || value_.vt == VT_EMPTY || value_.vt == VT_NULL) return false;
  Variant converted;
  if (FAILED(change(converted.get(), const_cast<VARIANT*>(&value_), 0, VT_I4))) return false;
  number = converted.value().lVal;
  return true;
}

// Zeroing without VariantClear passes the reference to the caller instead of releasing it.
IDispatch* Variant::TakeDispatch() {
  if (value_.vt != VT_DISPATCH) return nullptr;
  IDispatch* object = value_.pdispVal;
  ::ZeroMemory(&value_, sizeof value_);
  return object;
}

Dispatch& Dispatch::operator=(Dispatch&& other) noexcept {
  if (this != &other) {
    Reset();
    object_ = other.object_;
    other.object_ = nullptr;
  }
  return *this;
}

void Dispatch::Reset() {
  if (object_ != nullptr) object_->Release();
  object_ = nullptr;
}

// A missing function, an unknown ProgID or a failed creation gives an empty Dispatch.
Dispatch Dispatch::Create(const wchar_t* progId) {
  const ComFunctions& com = Com32();
  if (com.clsidFromProgId == nullptr || com.coCreateInstance == nullptr) return {};
  CLSID clsid;
  if (FAILED(com.clsidFromProgId(progId, &clsid))) return {};
  void* object = nullptr;
  if (FAILED(com.coCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IID_IDispatch, &object)) ||
      object == nullptr)
    return {};
  return Dispatch(static_cast<IDispatch*>(object));
}

bool Dispatch::Put(const wchar_t* name, Variant& value) {
  return Invoke(name, DISPATCH_PROPERTYPUT, nullptr, {&value});
}

bool Dispatch::Get(const wchar_t* name, Variant& result, std::initializer_list<Variant*> args) {
  return Invoke(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &result, args);
}

bool Dispatch::Call(const wchar_t* name, Variant& result, std::initializer_list<Variant*> args) {
  return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &result, args);
}

bool Dispatch::Invoke(const wchar_t* name, WORD kind, Variant* result,
                      std::initializer_list<Variant*> args) {
  if (object_ == nullptr) return false;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID member = DISPID_UNKNOWN;
  if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member)))
    return false;
  // Invoke takes the arguments last to first.
  std::vector<VARIANTARG> values(args.size());
  std::size_t at = args.size();
  // These are shallow copies: the caller's Variants keep ownership and must outlive the call. For
  // arguments a, b, values holds b, a.
  for (Variant* arg : args) values[--at] = *arg->get();
  DISPID namedPut = DISPID_PROPERTYPUT;
  DISPPARAMS params = {values.data(), nullptr, static_cast<UINT>(values.size()), 0};
  // IDispatch::Invoke requires a property put to name its argument DISPID_PROPERTYPUT.
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &namedPut;
    params.cNamedArgs = 1;
  }
  // Clearing first releases any earlier result, because Invoke writes over the VARIANT.
  if (result != nullptr) result->Clear();
  const HRESULT hr = object_->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                                     result != nullptr ? result->get() : nullptr, nullptr,
                                     nullptr);
  return SUCCEEDED(hr);
}

}  // namespace sellmeter
