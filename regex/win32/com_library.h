#pragma once
// The COM functions of ole32 and oleaut32, bound by name at first use: no load-time import of
// either DLL. A function that cannot be bound is null.
#include <objbase.h>
#include <oleauto.h>

namespace sellmeter {

struct ComFunctions {
  decltype(&::CoInitialize) coInitialize = nullptr;
  decltype(&::CoUninitialize) coUninitialize = nullptr;
  decltype(&::CLSIDFromProgID) clsidFromProgId = nullptr;
  decltype(&::CoCreateInstance) coCreateInstance = nullptr;
  decltype(&::SysAllocStringLen) sysAllocStringLen = nullptr;
  decltype(&::SysFreeString) sysFreeString = nullptr;
  decltype(&::SysStringLen) sysStringLen = nullptr;
  decltype(&::VariantClear) variantClear = nullptr;
  decltype(&::VariantChangeType) variantChangeType = nullptr;
  decltype(&::SafeArrayCreateVector) safeArrayCreateVector = nullptr;
  decltype(&::SafeArrayAccessData) safeArrayAccessData = nullptr;
  decltype(&::SafeArrayUnaccessData) safeArrayUnaccessData = nullptr;
  decltype(&::SafeArrayDestroy) safeArrayDestroy = nullptr;
  decltype(&::SafeArrayGetUBound) safeArrayGetUBound = nullptr;
  decltype(&::SafeArrayGetLBound) safeArrayGetLBound = nullptr;
};

// Filled once, from "ole32.dll" and "oleaut32.dll".
const ComFunctions& Com32();

}  // namespace sellmeter
