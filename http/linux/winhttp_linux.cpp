/*
 * Implements the WinHTTP-shaped interface on Linux as a synchronous layer over PerformExchange.
 * WinHttpOpen, WinHttpConnect and WinHttpOpenRequest build Session, Connection and Request objects
 * kept in the process handle table; each later call looks its object up by handle and kind, and
 * connections and requests share the session's SessionData through shared_ptr. A request moves
 * from kOpen (headers, options and credentials gathered) to kSent when WinHttpSendRequest runs the
 * whole exchange and keeps the response, then to kReceived with WinHttpReceiveResponse, after
 * which headers and the buffered body are read out. Failures set a thread-local code that
 * WinHttpLastError returns, and a process-wide body limit caps each exchange.
 */
#include "http/linux/winhttp_linux.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/linux/curl_transport.h"
#include "http/winhttp_api.h"
#include "text/linux/handle_table.h"
#include "text/codepage.h"

namespace sellmeter {
namespace {

// Set by Failed, NoHandle and Find on failure; successful calls leave it unchanged, except
// WinHttpCrackUrl, which clears it.
thread_local std::uint32_t lastError = 0;
// Shared by all threads and read into each exchange's maxBodyBytes when the request is sent, so a
// change reaches only later sends.
std::atomic<std::size_t> bodyLimit{std::size_t{64} << 20};

constexpr std::uint32_t kWinHttpFlagAsync = 0x10000000;
constexpr std::uint32_t kWinHttpOptionRedirectPolicy = 88;
constexpr std::uint32_t kWinHttpOptionMaxRedirects = 89;
// The length that means "count up to the NUL"; View treats a length of 0 the same way.
constexpr std::uint32_t kNoLength = 0xFFFFFFFF;
// Used wherever a timeout has no bound, since every CurlRequest bound must be > 0: one day in
// milliseconds.
constexpr long kInfiniteMs = 24L * 3600 * 1000;
// Caps what WinHttpQueryDataAvailable reports at once (1 MiB); WinHttpReadData is not bound by it.
constexpr std::uint32_t kMaxRead = 1u << 20;

// Records the code for WinHttpLastError and yields false, so a failing path can simply return
// Failed(code).
bool Failed(std::uint32_t error) {
  lastError = error;
  return false;
}
HInternet NoHandle(std::uint32_t error) {
  lastError = error;
  return nullptr;
}

// The text must be NUL-terminated; the count is in UTF-16 units.
std::size_t Length(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

// Null text gives an empty view; any length other than 0 and kNoLength is taken as given, embedded
// NULs included.
std::u16string_view View(const char16_t* text, std::uint32_t length) {
  if (text == nullptr) return {};
  return length == kNoLength || length == 0 ? std::u16string_view(text, Length(text))
                                            : std::u16string_view(text, length);
}

// Names, verbs and hosts are ASCII on the wire; header values and credentials go out in the
// ANSI code page, as WinHTTP converts them.
std::string Utf8(std::u16string_view text) { return U16ToText(text, kCpUtf8); }
std::string Ansi(std::u16string_view text) { return U16ToText(text, kCpGbk); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
// A unit above 0x7F never matches; without that check the cast would fold e.g. 0x141 onto 'A'
// (0x41).
bool EqualsNoCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] > 0x7F || Lower(static_cast<char>(a[i])) != Lower(b[i])) return false;
  return true;
}

// Escapes what may not stand in a request target, as WinHTTP does by default: blanks, control
// bytes and non-ASCII (as UTF-8). Existing escapes pass.
std::string EscapeTarget(std::u16string_view object) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on the UTF-8 bytes, so u"/a b" gives "/a%20b" and each byte of a non-ASCII character is
  // escaped; '%' is not in the set, so "%41" passes unchanged.
  for (unsigned char c : Utf8(object)) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // "index.html" becomes "/index.html" and an empty object becomes "/"; the asterisk form stays as
  // it is.
  if (out.empty() || (out[0] != '/' && out != "*")) out.insert(out.begin(), '/');
  return out;
}

// kind is the number the handle table stores with each handle and checks on lookup; the virtual
// destructor lets a Handle pointer destroy the derived object.
struct Handle {
  enum class Kind { kSession, kConnection, kRequest } kind;
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
};

// Milliseconds as WinHttpSetTimeouts takes them; 0 and -1 become no bound through Bound.
struct Timeouts {
  int resolve = 0, connect = 60000, send = 30000, receive = 30000;
};

// Held by shared_ptr in the session and in every connection and request made from it, so those
// keep working after the session handle is closed.
struct SessionData {
  std::string agent;
  std::uint32_t accessType = kWinHttpAccessTypeNoProxy;
  std::string proxyList;
  Timeouts timeouts;
};

struct Session : Handle {
  Session() : Handle(Kind::kSession) {}
  std::shared_ptr<SessionData> data = std::make_shared<SessionData>();
};

struct Connection : Handle {
  Connection() : Handle(Kind::kConnection) {}
  std::shared_ptr<SessionData> session;
  std::string host;
  // 0 lets WinHttpOpenRequest pick the default port from the secure flag.
  std::uint16_t port = 0;
};

struct Request : Handle {
  Request() : Handle(Kind::kRequest) {}
  // A kConnect failure in WinHttpSendRequest leaves kOpen; otherwise the state only moves forward,
  // so each handle completes one exchange.
  enum class State { kOpen, kSent, kReceived } state = State::kOpen;
  std::shared_ptr<SessionData> session;
  std::string host;
  std::uint16_t port = 0;
  bool secure = false;
  std::string verb, target;
  // Copied from the session at open time; timeouts set on the session later don't reach this
  // request.
  Timeouts timeouts;
  std::string user, password, proxyUser, proxyPassword;
  // OR of the disable flags from WinHttpSetOption; bits are only ever added.
  std::uint32_t disabled = 0;
  std::uint32_t redirectPolicy = 1;  // never 0, https-to-http disallowed 1, always 2
  int maxRedirects = 10;
  // Starts with User-Agent, Referer and Accept from WinHttpOpenRequest, then the caller's lines in
  // the order they were added.
  std::vector<std::string> headers;  // wire lines
  // Owns the bytes that the exchange's string_view body points at during PerformExchange.
  std::string body;
  // Kept whole from the send on; the body is read out of it through readOffset.
  curl::CurlResponse response;
  // The header block decoded to UTF-16 by WinHttpReceiveResponse for WinHttpQueryHeaders.
  std::u16string headerBlock;
  std::size_t readOffset = 0;
};

// The kind number is what lets Find reject a handle of another kind with
// kErrorWinHttpIncorrectHandleType.
HInternet Register(std::shared_ptr<Handle> handle) {
  const int kind = static_cast<int>(handle->kind);
  return HandleTable::Process().Open(HandleFamily::kWinHttp, kind, std::move(handle));
}

// Shared, so that a handle closed during a call on another thread lives until that call ends.
template <typename T>
std::shared_ptr<T> Find(HInternet handle, Handle::Kind kind) {
  HandleTable::Lookup why;
  std::shared_ptr<Handle> found = HandleTable::Process().Find<Handle>(
      handle, HandleFamily::kWinHttp, static_cast<int>(kind), &why);
  if (found == nullptr) {
    // A wrong kind is told apart from a handle that is unknown or already closed.
    lastError = why == HandleTable::Lookup::kWrongKind ? kErrorWinHttpIncorrectHandleType
                                                        : kErrorInvalidHandle;
    return nullptr;
  }
  return std::static_pointer_cast<T>(std::move(found));
}

// Trailing blanks before the colon are trimmed, so "Host :x" gives "Host"; a line without ':'
// yields the whole line.
std::string_view HeaderName(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  // Case is ignored, so a caller's "connection: close" counts as a Connection header.
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& h) { return EqualsNoCase(HeaderName(h), name); });
}

// The proxy of a WinHTTP proxy list for a scheme: "[scheme=][scheme://]host[:port]" entries
// separated by ';' or blanks; an entry without "scheme=" serves every scheme. Empty: direct.
std::string ProxyFor(const std::string& list, bool secure) {
  const std::string_view scheme = secure ? "https" : "http";
  std::string fallback;
  std::size_t at = 0;
  // Example: list "http=p1:8080 https=p2" with secure set skips the http entry and returns
  // "p2:80"; without secure it returns "p1:8080" at once. The first entry without a scheme is kept
  // only as fallback, and a matching scheme entry anywhere beats it.
  while (at < list.size()) {
    std::size_t end = list.find_first_of("; \t", at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    // end + 1 skips the separator; runs of separators give empty entries, which are skipped.
    at = end + 1;
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    std::string forScheme;
    if (eq != std::string::npos) {
      forScheme = entry.substr(0, eq);
      entry.erase(0, eq + 1);
    }
    if (std::size_t sep = entry.find("://"); sep != std::string::npos) entry.erase(0, sep + 3);
    if (entry.empty()) continue;
    // A missing port becomes 80 whichever scheme the entry serves.
    if (entry.find(':') == std::string::npos) entry += ":80";
    if (forScheme.empty()) {
      if (fallback.empty()) fallback = entry;
    } else if (EqualsNoCase(forScheme, scheme)) {
      return entry;
    }
  }
  return fallback;
}

// 0 and every negative value mean no bound and map to kInfiniteMs.
long Bound(int milliseconds) { return milliseconds <= 0 ? kInfiniteMs : milliseconds; }

// Classifies by the text of libcurl's message: a timeout first, then "resolve", then "SSL" or
// "certificate"; any other message counts as cannot connect.
std::uint32_t ConnectError(const curl::CurlResponse& response) {
  if (response.timedOut) return kErrorWinHttpTimeout;
  if (response.error.find("resolve") != std::string::npos) return kErrorWinHttpNameNotResolved;
  if (response.error.find("SSL") != std::string::npos ||
      response.error.find("certificate") != std::string::npos)
    return kErrorWinHttpSecureFailure;
  return kErrorWinHttpCannotConnect;
}

class LinuxWinHttp final : public WinHttpApi {
 public:
  bool WinHttpCheckPlatform() override { return true; }

  bool WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t,
                       UrlComponents* parts) override {
    // structSize must equal this build's sizeof(UrlComponents).
    if (url == nullptr || parts == nullptr || parts->structSize != sizeof(UrlComponents))
      return Failed(kErrorInvalidParameter);
    const std::u16string_view text = View(url, urlLength);
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos || colon == 0 ||
        text.substr(colon, 3) != std::u16string_view(u"://"))
      return Failed(text.find(u':') == std::u16string_view::npos ? kErrorWinHttpUnrecognizedScheme
                                                                  : kErrorWinHttpInvalidUrl);
    const std::u16string_view scheme = text.substr(0, colon);
    std::uint32_t schemeNumber;
    std::uint16_t port;
    if (EqualsNoCase(scheme, "http")) {
      schemeNumber = kInternetSchemeHttp;
      port = kInternetDefaultHttpPort;
    } else if (EqualsNoCase(scheme, "https")) {
      schemeNumber = kInternetSchemeHttps;
      port = kInternetDefaultHttpsPort;
    } else {
      return Failed(kErrorWinHttpUnrecognizedScheme);
    }
    const std::size_t authorityStart = colon + 3;
    // The authority ends at the first '/', '?' or '#', or at the end of the URL.
    std::size_t authorityEnd = text.find_first_of(u"/?#", authorityStart);
    if (authorityEnd == std::u16string_view::npos) authorityEnd = text.size();
    std::u16string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
    std::u16string_view user, password;
    // The last '@' splits user info from the host, so "a@b@h" gives user info "a@b"; the password
    // starts after the first ':' of the user info and stays empty without one.
    if (std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
      std::u16string_view info = authority.substr(0, at);
      std::size_t split = info.find(u':');
      user = info.substr(0, split);
      if (split != std::u16string_view::npos) password = info.substr(split + 1);
      authority.remove_prefix(at + 1);
    }
    std::u16string_view host = authority;
    std::u16string_view portText;
    bool hasPort = false;
    // A bracketed literal keeps its brackets: "[::1]:8080" gives host "[::1]" and port 8080;
    // anything after ']' other than ":port" is invalid.
    if (!authority.empty() && authority[0] == u'[') {
      std::size_t close = authority.find(u']');
      if (close == std::u16string_view::npos) return Failed(kErrorWinHttpInvalidUrl);
      host = authority.substr(0, close + 1);
      std::u16string_view rest = authority.substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != u':') return Failed(kErrorWinHttpInvalidUrl);
        portText = rest.substr(1);
        hasPort = true;
      }
    } else if (std::size_t p = authority.find(u':'); p != std::u16string_view::npos) {
      host = authority.substr(0, p);
      portText = authority.substr(p + 1);
      hasPort = true;
    }
    if (host.empty()) return Failed(kErrorWinHttpInvalidUrl);
    for (char16_t c : host)
      if (c <= 0x20 || c == 0x7F || c == u'\\') return Failed(kErrorWinHttpInvalidUrl);
    // One to five digits with a value 1..65535: ":" alone, ":0" and ":65536" all fail; without a
    // port the scheme's default set above stays.
    if (hasPort) {
      if (portText.empty() || portText.size() > 5) return Failed(kErrorWinHttpInvalidUrl);
      unsigned value = 0;
      for (char16_t c : portText) {
        if (c < u'0' || c > u'9') return Failed(kErrorWinHttpInvalidUrl);
        value = value * 10 + (c - u'0');
      }
      if (value == 0 || value > 65535) return Failed(kErrorWinHttpInvalidUrl);
      port = static_cast<std::uint16_t>(value);
    }
    std::size_t pathEnd = text.find_first_of(u"?#", authorityEnd);
    if (pathEnd == std::u16string_view::npos) pathEnd = text.size();
    const std::u16string_view path = text.substr(authorityEnd, pathEnd - authorityEnd);
    const std::u16string_view extra = text.substr(pathEnd);

    // Ties each output field and its length to the value found for it.
    struct Piece {
      char16_t** pointer;
      std::uint32_t* length;
      std::u16string_view value;
    } pieces[] = {
        {&parts->scheme, &parts->schemeLength, scheme},
        {&parts->hostName, &parts->hostNameLength, host},
        {&parts->userName, &parts->userNameLength, user},
        {&parts->password, &parts->passwordLength, password},
        {&parts->urlPath, &parts->urlPathLength, path},
        {&parts->extraInfo, &parts->extraInfoLength, extra},
    };
    // A buffer needs room for the NUL: host "abcd" fails with hostNameLength 4 and fits with 5.
    for (Piece& piece : pieces) {  // sizes first: nothing is written when a buffer is short
      if (*piece.pointer != nullptr && *piece.length != 0 && *piece.length <= piece.value.size())
        return Failed(kErrorInsufficientBuffer);
    }
    for (Piece& piece : pieces) {
      // A length of 0 means the caller doesn't want that piece; its fields are left as they were.
      if (*piece.length == 0) continue;
      // Without a buffer the piece is returned as pointer and length; the offset in text is also
      // the offset in url, since View starts at url.
      if (*piece.pointer == nullptr) {
        // Points into the caller's URL, as WinHTTP does.
        *piece.pointer = piece.value.empty()
                             ? nullptr
                             : const_cast<char16_t*>(url + (piece.value.data() - text.data()));
      } else {
        // Copies and terminates; the length reported afterwards excludes the NUL.
        std::copy(piece.value.begin(), piece.value.end(), *piece.pointer);
        (*piece.pointer)[piece.value.size()] = u'\0';
      }
      *piece.length = static_cast<std::uint32_t>(piece.value.size());
    }
    parts->schemeNumber = schemeNumber;
    parts->port = port;
    lastError = 0;
    return true;
  }

  HInternet WinHttpOpen(const char16_t* agent, std::uint32_t accessType, const char16_t* proxyName,
                        const char16_t*, std::uint32_t flags) override {
    if (flags & kWinHttpFlagAsync) return NoHandle(kErrorInvalidParameter);  // synchronous only
    auto session = std::make_shared<Session>();
    // Converted once here; WinHttpOpenRequest turns it into a User-Agent line on each request
    // opened later.
    if (agent != nullptr) session->data->agent = Ansi(View(agent, kNoLength));
    switch (accessType) {
      // The default proxy is handled as a direct connection: no system proxy setting is read.
      case kWinHttpAccessTypeDefaultProxy:
      case kWinHttpAccessTypeNoProxy:
        session->data->accessType = kWinHttpAccessTypeNoProxy;
        break;
      case kWinHttpAccessTypeNamedProxy:
        if (proxyName == nullptr || *proxyName == u'\0') return NoHandle(kErrorInvalidParameter);
        session->data->accessType = accessType;
        // Kept as text and parsed by ProxyFor for each request's scheme at send time.
        session->data->proxyList = Utf8(View(proxyName, kNoLength));
        break;
      default:
        return NoHandle(kErrorInvalidParameter);
    }
    return Register(std::move(session));
  }

  HInternet WinHttpConnect(HInternet sessionHandle, const char16_t* serverName,
                           std::uint16_t serverPort, std::uint32_t) override {
    const std::shared_ptr<Session> session = Find<Session>(sessionHandle, Handle::Kind::kSession);
    if (session == nullptr) return nullptr;
    if (serverName == nullptr || *serverName == u'\0') return NoHandle(kErrorInvalidParameter);
    auto connection = std::make_shared<Connection>();
    connection->session = session->data;
    connection->host = Utf8(View(serverName, kNoLength));
    connection->port = serverPort;
    // The host is pasted into the URL that WinHttpSendRequest builds, so blanks, control bytes and
    // the URL delimiters '/', '?', '#' and '@' are refused.
    for (char c : connection->host)
      if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' || c == '@')
        return NoHandle(kErrorWinHttpInvalidUrl);
    return Register(std::move(connection));
  }

  HInternet WinHttpOpenRequest(HInternet connectHandle, const char16_t* verb,
                               const char16_t* objectName, const char16_t*,
                               const char16_t* referrer, const char16_t* const* acceptTypes,
                               std::uint32_t flags) override {
    const std::shared_ptr<Connection> connection =
        Find<Connection>(connectHandle, Handle::Kind::kConnection);
    if (connection == nullptr) return nullptr;
    auto request = std::make_shared<Request>();
    request->session = connection->session;
    request->timeouts = connection->session->timeouts;
    request->host = connection->host;
    request->secure = (flags & kWinHttpFlagSecure) != 0;
    // A connection port of 0 means 443 with kWinHttpFlagSecure and 80 without.
    request->port = connection->port != 0 ? connection->port
                                          : (request->secure ? kInternetDefaultHttpsPort
                                                             : kInternetDefaultHttpPort);
    // A null or empty verb means GET; the verb goes verbatim into the request line, so it must be
    // printable ASCII without blanks.
    request->verb = verb == nullptr || *verb == u'\0' ? "GET" : Utf8(View(verb, kNoLength));
    for (char c : request->verb)
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
        return NoHandle(kErrorInvalidParameter);
    // A null object name requests "/".
    request->target = EscapeTarget(objectName == nullptr ? u"/" : View(objectName, kNoLength));
    if (!request->session->agent.empty())
      request->headers.push_back("User-Agent: " + request->session->agent);
    if (referrer != nullptr && *referrer != u'\0')
      request->headers.push_back("Referer: " + Ansi(View(referrer, kNoLength)));
    if (acceptTypes != nullptr && acceptTypes[0] != nullptr) {
      std::string accept = "Accept: ";
      for (int i = 0; acceptTypes[i] != nullptr; ++i)
        accept += (i > 0 ? ", " : "") + Ansi(View(acceptTypes[i], kNoLength));
      request->headers.push_back(accept);
    }
    return Register(std::move(request));
  }

  bool WinHttpSetTimeouts(HInternet handle, int resolve, int connect, int send,
                          int receive) override {
    // -1 is the lowest accepted value, and all four are checked before anything changes.
    if (resolve < -1 || connect < -1 || send < -1 || receive < -1)
      return Failed(kErrorInvalidParameter);
    const Timeouts timeouts{resolve, connect, send, receive};
    int kind = 0;
    // FindAny, since a session or a request may be given; a connection handle fails with
    // kErrorWinHttpIncorrectHandleType.
    const std::shared_ptr<void> found =
        HandleTable::Process().FindAny(handle, HandleFamily::kWinHttp, &kind);
    if (found == nullptr) return Failed(kErrorInvalidHandle);
    auto* object = static_cast<Handle*>(found.get());
    // Session timeouts reach only requests opened afterwards, since WinHttpOpenRequest copies
    // them.
    if (kind == static_cast<int>(Handle::Kind::kSession))
      static_cast<Session*>(object)->data->timeouts = timeouts;
    else if (kind == static_cast<int>(Handle::Kind::kRequest))
      static_cast<Request*>(object)->timeouts = timeouts;
    else
      return Failed(kErrorWinHttpIncorrectHandleType);
    return true;
  }

  bool WinHttpSetCredentials(HInternet handle, std::uint32_t targets, std::uint32_t scheme,
                             const char16_t* user, const char16_t* password, void*) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    // Only basic authentication for one target at a time; a null password is stored as empty.
    if (scheme != kWinHttpAuthSchemeBasic || user == nullptr ||
        (targets != kWinHttpAuthTargetServer && targets != kWinHttpAuthTargetProxy))
      return Failed(kErrorInvalidParameter);
    std::string name = Ansi(View(user, kNoLength));
    std::string secret = password == nullptr ? "" : Ansi(View(password, kNoLength));
    // Only stored here; WinHttpSendRequest decides whether they are sent.
    if (targets == kWinHttpAuthTargetServer) {
      request->user = std::move(name);
      request->password = std::move(secret);
    } else {
      request->proxyUser = std::move(name);
      request->proxyPassword = std::move(secret);
    }
    return true;
  }

  bool WinHttpSetOption(HInternet handle, std::uint32_t option, void* buffer,
                        std::uint32_t length) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    // Each option accepted here takes a 4-byte value.
    if (buffer == nullptr || length != sizeof(std::uint32_t))
      return Failed(kErrorInsufficientBuffer);
    std::uint32_t value;
    std::memcpy(&value, buffer, sizeof value);
    switch (option) {
      case kWinHttpOptionDisableFeature:
        if (value & ~(kWinHttpDisableCookies | kWinHttpDisableRedirects |
                      kWinHttpDisableAuthentication | kWinHttpDisableKeepAlive))
          return Failed(kErrorInvalidParameter);
        // OR-ed in, so a disabled feature can't be enabled again on this handle.
        request->disabled |= value;
        return true;
      case kWinHttpOptionEnableFeature:
        // Revocation checking is OpenSSL's business here; the flag is accepted as a request.
        if (value != kWinHttpEnableSslRevocation) return Failed(kErrorInvalidParameter);
        return true;
      case kWinHttpOptionRedirectPolicy:
        // 0, 1 or 2, as listed at Request::redirectPolicy.
        if (value > 2) return Failed(kErrorInvalidParameter);
        request->redirectPolicy = value;
        return true;
      case kWinHttpOptionMaxRedirects:
        // Capped at 1000; 0 is accepted.
        request->maxRedirects = static_cast<int>(std::min<std::uint32_t>(value, 1000));
        return true;
      default:
        return Failed(kErrorWinHttpInvalidOption);
    }
  }

  bool WinHttpAddRequestHeaders(HInternet handle, const char16_t* headers, std::uint32_t length,
                                std::uint32_t modifiers) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    if (headers == nullptr) return Failed(kErrorInvalidParameter);
    // Headers can only change before the send.
    if (request->state != Request::State::kOpen) return Failed(kErrorWinHttpIncorrectHandleState);
    // A malformed line leaves the headers unchanged, since ApplyWinHttpHeaders checks every line
    // before applying any.
    if (!ApplyWinHttpHeaders(request->headers, View(headers, length), modifiers))
      return Failed(kErrorWinHttpInvalidHeader);
    return true;
  }

  bool WinHttpSendRequest(HInternet handle, const char16_t* headers, std::uint32_t headersLength,
                          void* optional, std::uint32_t optionalLength, std::uint32_t totalLength,
                          std::uintptr_t) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    if (request->state != Request::State::kOpen) return Failed(kErrorWinHttpIncorrectHandleState);
    // totalLength must equal optionalLength.
    if ((optional == nullptr && optionalLength != 0) || totalLength != optionalLength)
      return Failed(kErrorInvalidParameter);  // no WinHttpWriteData here: the body comes whole
    // These lines are appended with the Add flag, duplicates kept.
    if (headers != nullptr && headersLength != 0 &&
        !ApplyWinHttpHeaders(request->headers, View(headers, headersLength), kWinHttpAddreqFlagAdd))
      return Failed(kErrorWinHttpInvalidHeader);
    if (optionalLength != 0) request->body.assign(static_cast<const char*>(optional), optionalLength);

    curl::CurlRequest exchange;
    exchange.method = request->verb;
    const bool literal = request->host.find(':') != std::string::npos && request->host[0] != '[';
    exchange.url = std::string(request->secure ? "https://" : "http://") +
                   (literal ? "[" + request->host + "]" : request->host) + ":" +
                   std::to_string(request->port) + request->target;
    exchange.headers = request->headers;
    // A caller's own Connection line wins; otherwise keep-alive is asked for unless disabled.
    if (!HasHeader(exchange.headers, "Connection"))
      exchange.headers.push_back(request->disabled & kWinHttpDisableKeepAlive
                                     ? "Connection: Close"
                                     : "Connection: Keep-Alive");
    exchange.body = request->body;
    // POST and PUT always carry Content-Length, "Content-Length: 0" with no body.
    exchange.contentLengthWhenEmpty = request->verb == "POST" || request->verb == "PUT";
    const Timeouts& t = request->timeouts;
    // Resolution and connecting both fall under curl's connect bound, so the two are summed and
    // capped at one day; with the default resolve of 0, Bound gives kInfiniteMs and the sum is
    // capped back to it.
    exchange.connectTimeoutMs = std::min(Bound(t.resolve) + Bound(t.connect), kInfiniteMs);
    exchange.sendTimeoutMs = Bound(t.send);
    exchange.receiveTimeoutMs = Bound(t.receive);
    // Only named-proxy sessions use a proxy; an empty ProxyFor result means a direct connection.
    if (request->session->accessType == kWinHttpAccessTypeNamedProxy)
      exchange.proxy = ProxyFor(request->session->proxyList, request->secure);
    // Disabling authentication drops the server credentials; proxy credentials go out only when a
    // proxy is used.
    if (!(request->disabled & kWinHttpDisableAuthentication)) {
      exchange.user = request->user;
      exchange.password = request->password;
    }
    if (!exchange.proxy.empty()) {
      exchange.proxyUser = request->proxyUser;
      exchange.proxyPassword = request->proxyPassword;
    }
    // The disable flag beats the policy value.
    if (request->disabled & kWinHttpDisableRedirects || request->redirectPolicy == 0)
      exchange.redirects = curl::RedirectPolicy::kNever;
    else if (request->redirectPolicy == 2)
      exchange.redirects = curl::RedirectPolicy::kAlways;
    else
      exchange.redirects = curl::RedirectPolicy::kNotHttpsToHttp;
    exchange.maxRedirects = request->maxRedirects;
    // No share is set, so cookies only carry over between the redirect hops of this one exchange.
    exchange.cookieEngine = !(request->disabled & kWinHttpDisableCookies);
    exchange.maxBodyBytes = bodyLimit.load();

    // Blocks until the whole exchange is over; the body is fully buffered, up to the limit.
    request->response = curl::PerformExchange(exchange);
    // Only kConnect fails the send, and the state stays kOpen; kResponse is reported by
    // WinHttpReceiveResponse and kBody by WinHttpQueryDataAvailable.
    if (request->response.failure == curl::CurlFailure::kConnect)
      return Failed(ConnectError(request->response));
    request->state = Request::State::kSent;
    return true;
  }

  bool WinHttpReceiveResponse(HInternet handle, void*) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    if (request->state != Request::State::kSent) return Failed(kErrorWinHttpIncorrectHandleState);
    const curl::CurlResponse& response = request->response;
    if (response.failure == curl::CurlFailure::kResponse) {
      // A redirect limit is recognized only by libcurl's message text.
      return Failed(response.timedOut ? kErrorWinHttpTimeout
                    : response.error == "too many redirects" ? kErrorWinHttpRedirectFailed
                                                             : kErrorWinHttpInvalidServerResponse);
    }
    // The header bytes are decoded with kCpGbk.
    request->headerBlock = TextToU16(response.headerBlock, kCpGbk);
    request->state = Request::State::kReceived;
    return true;
  }

  bool WinHttpQueryDataAvailable(HInternet handle, std::uint32_t* available) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    if (request->state != Request::State::kReceived) return Failed(kErrorWinHttpIncorrectHandleState);
    const std::size_t left = request->response.body.size() - request->readOffset;
    // A kBody failure, a body cut at the limit included, surfaces only once every buffered byte
    // has been read; a clean end instead reports 0 available.
    if (left == 0 && request->response.failure == curl::CurlFailure::kBody)
      return Failed(request->response.timedOut ? kErrorWinHttpTimeout
                                               : kErrorWinHttpConnectionError);
    if (available != nullptr) *available = static_cast<std::uint32_t>(std::min<std::size_t>(left, kMaxRead));
    return true;
  }

  bool WinHttpReadData(HInternet handle, void* buffer, std::uint32_t toRead,
                       std::uint32_t* read) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    if (request->state != Request::State::kReceived) return Failed(kErrorWinHttpIncorrectHandleState);
    if (buffer == nullptr && toRead != 0) return Failed(kErrorInvalidParameter);
    const std::vector<std::uint8_t>& body = request->response.body;
    // Example: 100 bytes left and toRead 4096 copy 100, and the next call reads 0, which marks the
    // end; kBody is never reported here.
    const std::size_t n = std::min<std::size_t>(toRead, body.size() - request->readOffset);
    if (n > 0) std::memcpy(buffer, body.data() + request->readOffset, n);
    request->readOffset += n;
    if (read != nullptr) *read = static_cast<std::uint32_t>(n);
    return true;
  }

  bool WinHttpQueryHeaders(HInternet handle, std::uint32_t infoLevel, const char16_t*,
                           void* buffer, std::uint32_t* bufferLength, std::uint32_t*) override {
    const std::shared_ptr<Request> request = Find<Request>(handle, Handle::Kind::kRequest);
    if (request == nullptr) return false;
    // bufferLength is checked before the state.
    if (bufferLength == nullptr) return Failed(kErrorInvalidParameter);
    if (request->state != Request::State::kReceived) return Failed(kErrorWinHttpIncorrectHandleState);
    std::u16string value;
    const std::u16string& block = request->headerBlock;
    switch (infoLevel) {
      // The whole block as received, status line and closing empty line included.
      case kWinHttpQueryRawHeadersCrlf:
        value = block;
        break;
      case kWinHttpQueryStatusCode:
        // The numeric status as decimal text.
        value = TextToU16(std::to_string(request->response.status), kCpGbk);
        break;
      case kWinHttpQueryStatusText: {
        std::size_t end = block.find(u"\r\n");
        // The text follows the second blank of the status line: in "HTTP/1.1 200 OK\r\n" the
        // blanks sit at 8 and 12 and the CRLF at 15, giving "OK"; with no second blank, or an
        // empty block, the value is "".
        std::size_t start = block.find(u' ', block.find(u' ') + 1);
        value = start < end ? block.substr(start + 1, end - start - 1) : std::u16string();
        break;
      }
      default:
        return Failed(kErrorWinHttpHeaderNotFound);
    }
    // Sizes are in bytes with the NUL: "OK" needs 6.
    const std::size_t needed = (value.size() + 1) * 2;
    // A null or short buffer gets the needed size back, so the caller can call again.
    if (buffer == nullptr || *bufferLength < needed) {
      *bufferLength = static_cast<std::uint32_t>(needed);
      return Failed(kErrorInsufficientBuffer);
    }
    // The NUL is copied too, but the length returned leaves it out: 4 for "OK".
    std::memcpy(buffer, value.c_str(), needed);
    *bufferLength = static_cast<std::uint32_t>(needed - 2);
    return true;
  }

  bool WinHttpCloseHandle(HInternet handle) override {
    // Removes the table entry; an object a running call got from Find lives until that call ends.
    if (HandleTable::Process().Close(handle, HandleFamily::kWinHttp) == nullptr)
      return Failed(kErrorInvalidHandle);
    return true;
  }
};

}  // namespace

bool ApplyWinHttpHeaders(std::vector<std::string>& headers, std::u16string_view block,
                         std::uint32_t modifiers) {
  // Every line is parsed and checked before any header changes, so a rejected block leaves headers
  // as they were.
  std::vector<std::string> lines;
  std::size_t at = 0;
  // CR and LF each end a line, so a CRLF leaves an empty piece that is skipped; the <= lets a last
  // line without a line end be taken.
  while (at <= block.size()) {
    std::size_t end = block.find_first_of(u"\r\n", at);
    if (end == std::u16string_view::npos) end = block.size();
    std::u16string_view line = block.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::string text = Ansi(line);
    std::size_t colon = text.find(':');
    // Each line needs a colon and a non-empty name without inner blanks.
    if (colon == std::string::npos || HeaderName(text).empty() ||
        HeaderName(text).find_first_of(" \t") != std::string_view::npos)
      return false;
    lines.push_back(std::move(text));
  }
  for (std::string& line : lines) {
    const std::string_view name = HeaderName(line);
    // Only the first line with the same name, case ignored, is touched.
    auto existing = std::find_if(headers.begin(), headers.end(),
                                 [&](const std::string& h) { return EqualsNoCase(HeaderName(h), name); });
    const bool found = existing != headers.end();
    std::string_view value = std::string_view(line).substr(line.find(':') + 1);
    const bool emptyValue = value.find_first_not_of(" \t") == std::string_view::npos;
    // With Replace, an empty value removes the existing line ("X-Id:" drops X-Id), a value
    // replaces it, and an absent name is added only if Add is also set, otherwise ignored.
    if (modifiers & kWinHttpAddreqFlagReplace) {
      if (found && emptyValue) {
        headers.erase(existing);
      } else if (found) {
        *existing = line;
      } else if (modifiers & kWinHttpAddreqFlagAdd) {
        headers.push_back(line);
      }
    } else if (modifiers & kWinHttpAddreqFlagAddIfNew) {
      // With AddIfNew a name already present fails the call.
      if (found) return false;
      headers.push_back(line);
    } else {
      // Add alone, or no flag, appends even when the name is already present.
      headers.push_back(line);
    }
  }
  return true;
}

std::uint32_t WinHttpLastError() { return lastError; }
std::size_t WinHttpBodyLimit() { return bodyLimit.load(); }
// Reaches only requests sent afterwards.
void SetWinHttpBodyLimit(std::size_t bytes) { bodyLimit = bytes; }

WinHttpApi& PlatformWinHttpApi() {
  // One instance for the whole process, built on the first call.
  static LinuxWinHttp api;
  return api;
}

}  // namespace sellmeter
