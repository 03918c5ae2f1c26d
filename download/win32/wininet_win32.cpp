// The WinInet layer: the seven ANSI functions bound by name from "wininet.dll" at first use.
#include <windows.h>
#include <wininet.h>

#include "download/wininet_api.h"
#include "text/win32/bound_function.h"

namespace sellmeter {
namespace {

// Each pointer starts null, and Missing treats a null one as an export the DLL does not provide.
struct WinInetFunctions {
  decltype(&::InternetOpenA) internetOpen = nullptr;
  decltype(&::InternetConnectA) internetConnect = nullptr;
  decltype(&::HttpOpenRequestA) httpOpenRequest = nullptr;
  decltype(&::HttpSendRequestA) httpSendRequest = nullptr;
  decltype(&::InternetReadFile) internetReadFile = nullptr;
  decltype(&::HttpQueryInfoA) httpQueryInfo = nullptr;
  decltype(&::InternetCloseHandle) internetCloseHandle = nullptr;
};

const WinInetFunctions& Functions() {
  // The lambda runs once, on the first call of any wrapper, because a function-local static is
  // initialised only once (thread-safe in C++11), so the DLL is loaded and bound a single time for
  // the process.
  static const WinInetFunctions functions = [] {
    WinInetFunctions f;
    const HMODULE dll = ::LoadLibraryA("wininet.dll");
    BindFunction(dll, "InternetOpenA", f.internetOpen);
    BindFunction(dll, "InternetConnectA", f.internetConnect);
    BindFunction(dll, "HttpOpenRequestA", f.httpOpenRequest);
    BindFunction(dll, "HttpSendRequestA", f.httpSendRequest);
    BindFunction(dll, "InternetReadFile", f.internetReadFile);
    BindFunction(dll, "HttpQueryInfoA", f.httpQueryInfo);
    BindFunction(dll, "InternetCloseHandle", f.internetCloseHandle);
    return f;
  }();
  return functions;
}

// A function the DLL lacks fails as the call would, with the loader's error.
template <class Function>
bool Missing(Function function) {
  if (function != nullptr) return false;
  ::SetLastError(ERROR_PROC_NOT_FOUND);
  return true;
}

// Forwards every call to the bound system function. The only work it adds is converting between
// the interface's fixed-width types and the DWORD and BOOL types the system uses.
class Win32WinInet final : public WinInetApi {
 public:
  InetHandle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxyName,
                           const char* proxyBypass, std::uint32_t flags) override {
    const auto open = Functions().internetOpen;
    if (Missing(open)) return nullptr;
    return open(agent, accessType, proxyName, proxyBypass, flags);
  }

  InetHandle InternetConnectA(InetHandle internet, const char* serverName,
                              std::uint16_t serverPort, const char* userName,
                              const char* password, std::uint32_t service, std::uint32_t flags,
                              std::uintptr_t context) override {
    const auto connect = Functions().internetConnect;
    if (Missing(connect)) return nullptr;
    return connect(internet, serverName, serverPort, userName, password, service, flags,
                   context);
  }

  InetHandle HttpOpenRequestA(InetHandle connect, const char* verb, const char* objectName,
                              const char* version, const char* referrer,
                              const char** acceptTypes, std::uint32_t flags,
                              std::uintptr_t context) override {
    const auto openRequest = Functions().httpOpenRequest;
    if (Missing(openRequest)) return nullptr;
    return openRequest(connect, verb, objectName, version, referrer, acceptTypes, flags,
                       context);
  }

  bool HttpSendRequestA(InetHandle request, const char* headers, std::uint32_t headersLength,
                        const void* optional, std::uint32_t optionalLength) override {
    const auto send = Functions().httpSendRequest;
    if (Missing(send)) return false;
    // The system HttpSendRequestA takes the optional body as a non-const pointer, so the const is
    // cast away to match its signature.
    return send(request, headers, headersLength, const_cast<void*>(optional),
                optionalLength) != FALSE;
  }

  bool InternetReadFile(InetHandle file, void* buffer, std::uint32_t bytesToRead,
                        std::uint32_t* bytesRead) override {
    const auto read = Functions().internetReadFile;
    // The system call always gets this local count, which starts at 0. So a caller's null
    // bytesRead is accepted, and *bytesRead is 0 when the export is missing or the read fails.
    DWORD done = 0;
    const bool ok = !Missing(read) && read(file, buffer, bytesToRead, &done) != FALSE;
    if (bytesRead != nullptr) *bytesRead = done;
    return ok;
  }

  bool HttpQueryInfoA(InetHandle request, std::uint32_t infoLevel, void* buffer,
                      std::uint32_t* bufferLength, std::uint32_t* index) override {
    const auto query = Functions().httpQueryInfo;
    if (Missing(query)) return false;
    // Goes through DWORD locals because std::uint32_t* and DWORD* are distinct pointer types. A
    // null bufferLength becomes a length of 0, so the call fails for want of space and the needed
    // size it reports is dropped. For example, a 100-byte buffer against headers needing 250 fails
    // with *bufferLength set to 250.
    DWORD length = bufferLength != nullptr ? *bufferLength : 0;
    DWORD at = index != nullptr ? *index : 0;
    // The index pointer reaches WinInet only when the caller gave one, and its updated value is
    // copied back.
    const bool ok =
        query(request, infoLevel, buffer, &length, index != nullptr ? &at : nullptr) != FALSE;
    if (bufferLength != nullptr) *bufferLength = length;
    if (index != nullptr) *index = at;
    return ok;
  }

  bool InternetCloseHandle(InetHandle handle) override {
    const auto close = Functions().internetCloseHandle;
    // A null handle fails here without calling WinInet, so the thread's last error stays whatever
    // it was before.
    if (Missing(close) || handle == nullptr) return false;
    return close(handle) != FALSE;
  }
};

}  // namespace

WinInetApi& PlatformWinInetApi() {
  // The single instance for the process, created on first use.
  static Win32WinInet api;
  return api;
}

}  // namespace sellmeter
