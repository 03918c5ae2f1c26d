/*
 * Loads ole32.dll and oleaut32.dll by name and looks up each COM and automation entry point,
 * filling one ComFunctions table per process. Callers read the table through Com32 and must test
 * each pointer for null before calling it.
 */
#include "regex/win32/com_library.h"

#include "text/win32/bound_function.h"

namespace sellmeter {
namespace {

ComFunctions Bind() {
  ComFunctions f;
  // Neither module handle is released here, so the bound pointers stay usable while the table is
  // in use.
  const HMODULE ole32 = ::LoadLibraryA("ole32.dll");
  BindFunction(ole32, "CoInitialize", f.coInitialize);
  BindFunction(ole32, "CoUninitialize", f.coUninitialize);
  BindFunction(ole32, "CLSIDFromProgID", f.clsidFromProgId);
  BindFunction(ole32, "CoCreateInstance", f.coCreateInstance);
  const HMODULE oleaut32 = ::LoadLibraryA("oleaut32.dll");
  BindFunction(oleaut32, "SysAllocStringLen", f.sysAllocStringLen);
  BindFunction(oleaut32, "SysFreeString", f.sysFreeString);
  BindFunction(oleaut32, "SysStringLen", f.sysStringLen);
  BindFunction(oleaut32, "VariantClear", f.variantClear);
  BindFunction(oleaut32, "VariantChangeType", f.variantChangeType);
  BindFunction(oleaut32, "SafeArrayCreateVector", f.safeArrayCreateVector);
  BindFunction(oleaut32, "SafeArrayAccessData", f.safeArrayAccessData);
  BindFunction(oleaut32, "SafeArrayUnaccessData", f.safeArrayUnaccessData);
  BindFunction(oleaut32, "SafeArrayDestroy", f.safeArrayDestroy);
  BindFunction(oleaut32, "SafeArrayGetUBound", f.safeArrayGetUBound);
  BindFunction(oleaut32, "SafeArrayGetLBound", f.safeArrayGetLBound);
  return f;
}

}  // namespace

const ComFunctions& Com32() {
  // As a function-local static, Bind runs once, on the first call, with thread-safe initialization
  // from the language; every later call returns the same table.
  static const ComFunctions functions = Bind();
  return functions;
}

}  // namespace sellmeter
