// The WinHTTP layer: the fifteen functions bound by name from "Winhttp.dll" at first call.
#include <windows.h>
#include <winhttp.h>

#include "http/winhttp_api.h"
#include "text/win32/bound_function.h"

namespace sellmeter {
namespace {

// One pointer per entry point, each starting null; WinHttpCheckPlatform refuses the system unless
// all fifteen are set.
struct WinHttpFunctions {
  decltype(&::WinHttpCheckPlatform) checkPlatform = nullptr;
  decltype(&::WinHttpCrackUrl) crackUrl = nullptr;
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpOpenRequest) openRequest = nullptr;
  decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&::WinHttpSetCredentials) setCredentials = nullptr;
  decltype(&::WinHttpSetOption) setOption = nullptr;
  decltype(&::WinHttpAddRequestHeaders) addRequestHeaders = nullptr;
  decltype(&::WinHttpSendRequest) sendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&::WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&::WinHttpReadData) readData = nullptr;
  decltype(&::WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&::WinHttpCloseHandle) closeHandle = nullptr;
};

// Loads the DLL and binds every entry only on the first call; the function-local static makes that
// first initialization thread-safe, and later calls return the same table. The module handle is
// not kept, so the DLL stays loaded for the life of the process.
const WinHttpFunctions& Functions() {
  static const WinHttpFunctions functions = [] {
    WinHttpFunctions f;
    const HMODULE dll = ::LoadLibraryA("Winhttp.dll");
    BindFunction(dll, "WinHttpCheckPlatform", f.checkPlatform);
    BindFunction(dll, "WinHttpCrackUrl", f.crackUrl);
    BindFunction(dll, "WinHttpOpen", f.open);
    BindFunction(dll, "WinHttpConnect", f.connect);
    BindFunction(dll, "WinHttpOpenRequest", f.openRequest);
    BindFunction(dll, "WinHttpSetTimeouts", f.setTimeouts);
    BindFunction(dll, "WinHttpSetCredentials", f.setCredentials);
    BindFunction(dll, "WinHttpSetOption", f.setOption);
    BindFunction(dll, "WinHttpAddRequestHeaders", f.addRequestHeaders);
    BindFunction(dll, "WinHttpSendRequest", f.sendRequest);
    BindFunction(dll, "WinHttpReceiveResponse", f.receiveResponse);
    BindFunction(dll, "WinHttpQueryDataAvailable", f.queryDataAvailable);
    BindFunction(dll, "WinHttpReadData", f.readData);
    BindFunction(dll, "WinHttpQueryHeaders", f.queryHeaders);
    BindFunction(dll, "WinHttpCloseHandle", f.closeHandle);
    return f;
  }();
  return functions;
}

// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so text is passed by
// reinterpreting the pointer; a null pointer stays null.
const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// A function the DLL lacks fails as the call would, with the loader's error.
template <class Function>
bool Missing(Function function) {
  if (function != nullptr) return false;
  ::SetLastError(ERROR_PROC_NOT_FOUND);
  return true;
}

// A URL with a query but no path ("http://h?q=1"): some WinHTTP builds (Wine's) return the
// query as part of the host name, which then cannot be resolved. The host ends at the "?".
void SplitQueryFromHost(UrlComponents& parts) {
  // Acts only when the layer reported no extra info, so a query that is already split off is left
  // as it is.
  if (parts.hostName == nullptr || parts.extraInfoLength != 0) return;
  for (std::uint32_t i = 0; i < parts.hostNameLength; ++i) {
    if (parts.hostName[i] != u'?') continue;
    // For example, a host "h?q=1" of length 5 becomes the host "h" (length 1) and the extra info
    // "?q=1" (length 4); both still point into the URL.
    parts.extraInfo = parts.hostName + i;
    parts.extraInfoLength = parts.hostNameLength - i;
    parts.hostNameLength = i;
    // A reported path is set to an empty path at the "?", so Call::Run falls back to "/" and then
    // appends the query.
    if (parts.urlPath != nullptr || parts.urlPathLength != 0) {
      parts.urlPath = parts.extraInfo;
      parts.urlPathLength = 0;
    }
    return;
  }
}

class Win32WinHttp final : public WinHttpApi {
 public:
  // A system without WinHTTP, or whose DLL lacks an entry point, is one the engine cannot use.
  bool WinHttpCheckPlatform() override {
    const WinHttpFunctions& f = Functions();
    // All fifteen pointers must be bound before the DLL's own check is called; a missing one fails
    // without calling it.
    const bool complete = f.checkPlatform && f.crackUrl && f.open && f.connect &&
                          f.openRequest && f.setTimeouts && f.setCredentials && f.setOption &&
                          f.addRequestHeaders && f.sendRequest && f.receiveResponse &&
                          f.queryDataAvailable && f.readData && f.queryHeaders && f.closeHandle;
    return complete && f.checkPlatform() != FALSE;
  }

  bool WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t flags,
                       UrlComponents* components) override {
    const auto crack = Functions().crackUrl;
    if (Missing(crack)) return false;
    // The structure is zeroed, then each pointer and length the caller gave is copied in, so
    // requests with kAskForComponent reach the DLL unchanged.
    URL_COMPONENTS parts;
    ::ZeroMemory(&parts, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = reinterpret_cast<LPWSTR>(components->scheme);
    parts.dwSchemeLength = components->schemeLength;
    parts.lpszHostName = reinterpret_cast<LPWSTR>(components->hostName);
    parts.dwHostNameLength = components->hostNameLength;
    parts.lpszUserName = reinterpret_cast<LPWSTR>(components->userName);
    parts.dwUserNameLength = components->userNameLength;
    parts.lpszPassword = reinterpret_cast<LPWSTR>(components->password);
    parts.dwPasswordLength = components->passwordLength;
    parts.lpszUrlPath = reinterpret_cast<LPWSTR>(components->urlPath);
    parts.dwUrlPathLength = components->urlPathLength;
    parts.lpszExtraInfo = reinterpret_cast<LPWSTR>(components->extraInfo);
    parts.dwExtraInfoLength = components->extraInfoLength;
    // On failure the caller's components are left untouched.
    if (!crack(W(url), urlLength, flags, &parts)) return false;
    components->scheme = reinterpret_cast<char16_t*>(parts.lpszScheme);
    components->schemeLength = parts.dwSchemeLength;
    // The scheme number that Call::Run compares with kInternetSchemeHttps.
    components->schemeNumber = static_cast<std::uint32_t>(parts.nScheme);
    components->hostName = reinterpret_cast<char16_t*>(parts.lpszHostName);
    components->hostNameLength = parts.dwHostNameLength;
    components->port = parts.nPort;
    components->userName = reinterpret_cast<char16_t*>(parts.lpszUserName);
    components->userNameLength = parts.dwUserNameLength;
    components->password = reinterpret_cast<char16_t*>(parts.lpszPassword);
    components->passwordLength = parts.dwPasswordLength;
    components->urlPath = reinterpret_cast<char16_t*>(parts.lpszUrlPath);
    components->urlPathLength = parts.dwUrlPathLength;
    components->extraInfo = reinterpret_cast<char16_t*>(parts.lpszExtraInfo);
    components->extraInfoLength = parts.dwExtraInfoLength;
    // Applied after every successful crack, so callers never see a query inside the host name.
    SplitQueryFromHost(*components);
    return true;
  }

  HInternet WinHttpOpen(const char16_t* agent, std::uint32_t accessType,
                        const char16_t* proxyName, const char16_t* proxyBypass,
                        std::uint32_t flags) override {
    const auto open = Functions().open;
    if (Missing(open)) return nullptr;
    // Null text pointers pass through W as null, which keeps WinHTTP's defaults for the agent,
    // proxy and bypass lists.
    return open(W(agent), accessType, W(proxyName), W(proxyBypass), flags);
  }

  HInternet WinHttpConnect(HInternet session, const char16_t* serverName,
                           std::uint16_t serverPort, std::uint32_t reserved) override {
    const auto connect = Functions().connect;
    if (Missing(connect)) return nullptr;
    return connect(session, W(serverName), serverPort, reserved);
  }

  HInternet WinHttpOpenRequest(HInternet connect, const char16_t* verb,
                               const char16_t* objectName, const char16_t* version,
                               const char16_t* referrer, const char16_t* const* acceptTypes,
                               std::uint32_t flags) override {
    const auto openRequest = Functions().openRequest;
    if (Missing(openRequest)) return nullptr;
    // The accept-type list is passed as the same pointer array; the const_cast only matches the
    // parameter type the header declares.
    return openRequest(connect, W(verb), W(objectName), W(version), W(referrer),
                       const_cast<LPCWSTR*>(reinterpret_cast<const wchar_t* const*>(acceptTypes)),
                       flags);
  }

  // The receive timeout also bounds the wait for the response headers: some WinHTTP builds
  // (Wine's) apply it only to reads, and a server that never answers would hold the call.
  bool WinHttpSetTimeouts(HInternet handle, int resolveTimeout, int connectTimeout,
                          int sendTimeout, int receiveTimeout) override {
    const WinHttpFunctions& f = Functions();
    // Both functions are required, because the response timeout is set through WinHttpSetOption.
    if (Missing(f.setTimeouts) || Missing(f.setOption)) return false;
    if (!f.setTimeouts(handle, resolveTimeout, connectTimeout, sendTimeout, receiveTimeout))
      return false;
    // The receive timeout, in milliseconds, is reused for WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT.
    // If that option fails, the whole call fails, while the four timeouts already set stay set.
    DWORD responseTimeout = static_cast<DWORD>(receiveTimeout);
    return f.setOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof responseTimeout) != FALSE;
  }

  bool WinHttpSetCredentials(HInternet request, std::uint32_t authTargets,
                             std::uint32_t authScheme, const char16_t* userName,
                             const char16_t* password, void* authParams) override {
    const auto setCredentials = Functions().setCredentials;
    if (Missing(setCredentials)) return false;
    // Each wrapper turns the DLL's BOOL into bool by comparing it with FALSE.
    return setCredentials(request, authTargets, authScheme, W(userName), W(password),
                          authParams) != FALSE;
  }

  bool WinHttpSetOption(HInternet handle, std::uint32_t option, void* buffer,
                        std::uint32_t bufferLength) override {
    const auto setOption = Functions().setOption;
    if (Missing(setOption)) return false;
    return setOption(handle, option, buffer, bufferLength) != FALSE;
  }

  bool WinHttpAddRequestHeaders(HInternet request, const char16_t* headers,
                                std::uint32_t headersLength, std::uint32_t modifiers) override {
    const auto add = Functions().addRequestHeaders;
    if (Missing(add)) return false;
    return add(request, W(headers), headersLength, modifiers) != FALSE;
  }

  bool WinHttpSendRequest(HInternet request, const char16_t* headers,
                          std::uint32_t headersLength, void* optional,
                          std::uint32_t optionalLength, std::uint32_t totalLength,
                          std::uintptr_t context) override {
    const auto send = Functions().sendRequest;
    if (Missing(send)) return false;
    return send(request, W(headers), headersLength, optional, optionalLength, totalLength,
                context) != FALSE;
  }

  bool WinHttpReceiveResponse(HInternet request, void* reserved) override {
    const auto receive = Functions().receiveResponse;
    if (Missing(receive)) return false;
    return receive(request, reserved) != FALSE;
  }

  bool WinHttpQueryDataAvailable(HInternet request, std::uint32_t* bytesAvailable) override {
    const auto query = Functions().queryDataAvailable;
    if (Missing(query)) return false;
    DWORD available = 0;
    // bytesAvailable is written only on success, so the caller's initial value, 0 in Call::Run,
    // survives a failure.
    const bool ok = query(request, &available) != FALSE;
    if (ok && bytesAvailable != nullptr) *bytesAvailable = available;
    return ok;
  }

  bool WinHttpReadData(HInternet request, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) override {
    const auto read = Functions().readData;
    if (Missing(read)) return false;
    DWORD done = 0;
    const bool ok = read(request, buffer, bytesToRead, &done) != FALSE;
    // bytesRead is written even on failure, holding whatever count the DLL reported.
    if (bytesRead != nullptr) *bytesRead = done;
    return ok;
  }

  bool WinHttpQueryHeaders(HInternet request, std::uint32_t infoLevel, const char16_t* name,
                           void* buffer, std::uint32_t* bufferLength,
                           std::uint32_t* index) override {
    const auto query = Functions().queryHeaders;
    if (Missing(query)) return false;
    // The length and index go in and out through DWORD locals; without an index, the DLL gets
    // WINHTTP_NO_HEADER_INDEX instead.
    DWORD length = bufferLength != nullptr ? *bufferLength : 0;
    DWORD at = index != nullptr ? *index : 0;
    const bool ok = query(request, infoLevel, W(name), buffer, &length,
                          index != nullptr ? &at : WINHTTP_NO_HEADER_INDEX) != FALSE;
    // The length is written back even when the query fails, which is how the buffer-less size
    // query in Call::Run learns how many bytes it needs.
    if (bufferLength != nullptr) *bufferLength = length;
    if (index != nullptr) *index = at;
    return ok;
  }

  bool WinHttpCloseHandle(HInternet handle) override {
    const auto close = Functions().closeHandle;
    // A null handle is refused without calling the DLL, so Call::Finish can pass handles that were
    // never opened and simply get false back.
    if (Missing(close) || handle == nullptr) return false;
    return close(handle) != FALSE;
  }
};

}  // namespace

// One instance for the process, made on first use.
WinHttpApi& PlatformWinHttpApi() {
  static Win32WinHttp api;
  return api;
}

}  // namespace sellmeter
