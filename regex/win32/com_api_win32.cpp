// CoInitialize / CoUninitialize from ole32, bound by name.
#include "regex/com_api.h"
#include "regex/win32/com_library.h"

namespace sellmeter {
namespace {

class Win32ComApi final : public ComApi {
 public:
  // Returns CO_E_NOTINITIALIZED when CoInitialize could not be bound, so callers get a failing
  // HRESULT instead of a null call.
  long CoInitialize(void* reserved) override {
    const auto function = Com32().coInitialize;
    return function != nullptr ? function(reserved) : static_cast<long>(CO_E_NOTINITIALIZED);
  }
  void CoUninitialize() override {
    if (const auto function = Com32().coUninitialize) function();
  }
};

}  // namespace

// One shared instance, built on the first call.
ComApi& PlatformComApi() {
  static Win32ComApi api;
  return api;
}

}  // namespace sellmeter
