#pragma once
// The WinHTTP layer's handle calls for tests that also use the WinInet layer (the two
// interface headers name some error numbers alike and cannot share a translation unit).
namespace sellmeter {

void* OpenWinHttpSession();
bool CloseWinHttpHandle(void* handle);
// True when WinHttpConnect on the handle fails with ERROR_INVALID_HANDLE.
bool WinHttpRefusesAsUnknown(void* handle);

}  // namespace sellmeter
