#pragma once
// Binding a DLL's functions by name at first use. Each layer keeps one table of its DLL's
// functions; an entry point the DLL lacks stays null and its caller reports a failure.
#include <windows.h>

#include <cstring>

namespace sellmeter {

template <class Function>
void BindFunction(HMODULE module, const char* name, Function& slot) {
  static_assert(sizeof(Function) == sizeof(FARPROC));
  FARPROC address = module != nullptr ? ::GetProcAddress(module, name) : nullptr;
  std::memcpy(&slot, &address, sizeof slot);
}

}  // namespace sellmeter
