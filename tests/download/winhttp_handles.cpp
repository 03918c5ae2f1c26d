/*
 * Thin wrappers that reach the installed WinHTTP layer through PlatformWinHttpApi, so tests that
 * include the WinInet headers can still open, close and probe WinHTTP handles.
 */
#include "winhttp_handles.h"

#include "http/linux/winhttp_linux.h"
#include "http/winhttp_api.h"

namespace sellmeter {

void* OpenWinHttpSession() {
  return PlatformWinHttpApi().WinHttpOpen(u"agent", kWinHttpAccessTypeNoProxy, nullptr, nullptr, 0);
}

bool CloseWinHttpHandle(void* handle) { return PlatformWinHttpApi().WinHttpCloseHandle(handle); }

bool WinHttpRefusesAsUnknown(void* handle) {
  return PlatformWinHttpApi().WinHttpConnect(handle, u"h", 80, 0) == nullptr &&
         WinHttpLastError() == kErrorInvalidHandle;
}

}  // namespace sellmeter
