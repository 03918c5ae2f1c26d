/*
 * PerformExchange runs one HTTP exchange with libcurl and follows redirects in its own loop, so
 * cookies, credentials, method changes and time budgets are decided again for each hop. Each hop
 * shares a Hop with the libcurl callbacks: OnHeader collects the header block in a
 * HeaderBlockReader, OnBody fills the body up to maxBodyBytes, OnPrereq marks when the request
 * goes out, and OnProgress aborts a hop that sees no traffic within the send or receive timeout.
 * CurlShare holds a libcurl share handle with one mutex per lock kind, an optional process-wide
 * CookieJar and a pool of parked easy handles that EasyLease borrows and returns. Failures are
 * sorted into kConnect, kResponse and kBody by how far the failing hop got.
 */
#include "http/linux/curl_transport.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace sellmeter::curl {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init is not thread-safe, so call_once makes every caller wait for the one
// initialisation.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  return true;
}

// The text before the first colon with trailing blanks trimmed; a line without a colon is all
// name.
std::string_view HeaderName(std::string_view line) {
  std::size_t colon = line.find(':');
  std::string_view name = line.substr(0, colon == std::string_view::npos ? line.size() : colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines)
    if (EqualsNoCase(HeaderName(line), name)) return true;
  return false;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// On a non-empty list curl_slist_append returns the same head, so reset without release would free
// the list it just grew. On null the old list stays owned and intact.
bool Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

// State the callbacks of one hop share.
struct Hop {
  const CurlRequest* request = nullptr;
  CurlResponse* response = nullptr;
  CURL* easy = nullptr;
  HeaderBlockReader header;
  bool connected = false;      // the request is about to go or went out
  // When the hop began; connect time is charged from here to connectedAt.
  Clock::time_point start = Clock::now();
  Clock::time_point connectedAt = start;
  // Set by OnProgress when it aborts the hop, so the failure is reported as a timeout.
  bool stalled = false;
  Clock::time_point lastActivity = Clock::now();
  // Start at -1 so that the first progress call always counts as activity.
  curl_off_t lastDown = -1, lastUp = -1;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Hop& hop = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  hop.lastActivity = Clock::now();
  // Returning anything but n makes libcurl abort the transfer, which is how an oversized header
  // block ends the hop.
  return hop.header.Add(std::string_view(data, n), hop.request->maxHeaderBytes) ? n : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Hop& hop = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  hop.lastActivity = Clock::now();
  const std::size_t limit = hop.request->maxBodyBytes;
  std::vector<std::uint8_t>& body = hop.response->body;
  // Byte pointers, so that the appends below are plain copies.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  // The reserve happens on the first chunk, capped at the limit, so a large declared length cannot
  // force a large allocation.
  if (body.empty() && hop.easy != nullptr) {
    // One allocation for a body of declared length (within the limit).
    curl_off_t declared = -1;
    if (curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared > 0)
      body.reserve(static_cast<std::size_t>(declared) < limit ? static_cast<std::size_t>(declared)
                                                               : limit);
  }
  // Keeps exactly limit bytes: limit 100, 90 stored, 20 arriving copies 10, flags the limit and
  // aborts with 0.
  if (body.size() + n > limit) {
    body.insert(body.end(), bytes, bytes + (limit - body.size()));
    hop.response->bodyLimitReached = true;
    return 0;
  }
  body.insert(body.end(), bytes, bytes + n);
  return n;
}

// libcurl calls this after connecting and before sending, so the stall timer starts from the
// moment the request goes out.
int OnPrereq(void* user, char*, char*, int, int) {
  Hop& hop = *static_cast<Hop*>(user);
  hop.connected = true;
  hop.lastActivity = hop.connectedAt = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  Hop& hop = *static_cast<Hop*>(user);
  const Clock::time_point now = Clock::now();
  // Activity means a change in either byte counter, not merely a progress call.
  if (dlnow != hop.lastDown || ulnow != hop.lastUp) {
    hop.lastDown = dlnow;
    hop.lastUp = ulnow;
    hop.lastActivity = now;
  }
  if (!hop.connected) return 0;  // the connect timeout covers this phase
  // Upload total 1000 with 400 sent uses sendTimeoutMs; once all is sent the receive timeout
  // applies.
  const bool sending = ultotal > 0 && ulnow < ultotal;
  const long limit = sending ? hop.request->sendTimeoutMs : hop.request->receiveTimeoutMs;
  if (now - hop.lastActivity > std::chrono::milliseconds(limit)) {
    hop.stalled = true;
    // A non-zero return aborts the transfer; stalled later sets timedOut.
    return 1;
  }
  return 0;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The Location of a redirect resolved against the URL it came from; empty when unusable.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return {};
  // The base is set first so that a relative Location resolves against it; URLENCODE and
  // ALLOW_SPACE encode spaces and other odd bytes instead of refusing them.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return {};
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

// Empty when the URL does not parse or lacks the part.
std::string UrlPart(const std::string& whole, CURLUPart part) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) return {};
  char* text = nullptr;
  if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

bool IsHttps(const std::string& url) {
  return url.size() >= 8 && EqualsNoCase(std::string_view(url).substr(0, 8), "https://");
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

struct CurlShare::Impl {
  CURLSH* share = nullptr;
  // One mutex per curl_lock_data kind, indexed by the value libcurl passes.
  std::mutex locks[CURL_LOCK_DATA_LAST];
  std::unique_ptr<CookieJar> cookies;
  // Easy handles parked between exchanges.
  std::mutex idleMutex;
  std::vector<CURL*> idle;

  // Read and write access are not told apart; every access is exclusive.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[data].unlock();
  }
};

CurlShare::CurlShare(bool connections, bool cookies) : impl_(std::make_unique<Impl>()) {
  InitCurlOnce();
  impl_->share = curl_share_init();
  // When curl_share_init fails, neither a share nor a cookie jar is set up, and leases and
  // exchanges act as if no share were given.
  if (impl_->share == nullptr) return;
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
  // impl_ is on the heap, so this pointer stays valid while CurlShare moves.
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  if (connections) {
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  if (cookies) impl_->cookies = std::make_unique<CookieJar>();
}

CurlShare::~CurlShare() {
  // Parked handles are cleaned up before the share they were used with.
  for (CURL* easy : impl_->idle) curl_easy_cleanup(easy);
  if (impl_->share != nullptr) curl_share_cleanup(impl_->share);
}

// Null when the share was built without cookies or could not be created.
CookieJar* CurlShare::cookies() { return impl_->cookies.get(); }

namespace {

// With a share, an exchange borrows a parked easy handle and parks it again afterwards: the
// handle keeps its internal multi handle and wake-up socket pair, so a run of exchanges on
// pooled connections costs about what one reused handle costs. Without a share every exchange
// has a handle of its own.
class EasyLease {
 public:
  explicit EasyLease(CurlShare* share)
      : owner_(share != nullptr && share->impl().share != nullptr ? &share->impl() : nullptr) {
    if (owner_ != nullptr) {
      std::lock_guard<std::mutex> lock(owner_->idleMutex);
      std::vector<CURL*>& list = owner_->idle;
      if (!list.empty()) {
        // Takes the most recently parked handle.
        easy_ = list.back();
        list.pop_back();
      }
    }
    // May still be null; callers test the lease with operator bool.
    if (easy_ == nullptr) easy_ = curl_easy_init();
  }
  ~EasyLease() {
    if (easy_ == nullptr) return;
    if (owner_ != nullptr) {
      curl_easy_reset(easy_);  // drops every option pointing into the finished exchange
      std::lock_guard<std::mutex> lock(owner_->idleMutex);
      std::vector<CURL*>& list = owner_->idle;
      // At most 8 handles are parked; any further one is cleaned up.
      if (list.size() < 8) {
        list.push_back(easy_);
        return;
      }
    }
    curl_easy_cleanup(easy_);
  }
  EasyLease(const EasyLease&) = delete;
  EasyLease& operator=(const EasyLease&) = delete;
  CURL* get() const { return easy_; }
  explicit operator bool() const { return easy_ != nullptr; }

 private:
  CurlShare::Impl* owner_;
  CURL* easy_ = nullptr;
};

}  // namespace

bool HeaderBlockReader::Add(std::string_view line, std::size_t maxBytes) {
  // bytes counts every line of every block, interim ones too, so the limit bounds the whole header
  // phase.
  bytes += line.size();
  if (bytes > maxBytes) {
    overflow = true;
    return false;
  }
  // A new status line starts a new block, so after "100 Continue" only the final block is kept.
  if (line.substr(0, 5) == "HTTP/") {
    block.clear();
    done = false;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  block.append(line);
  block.append("\r\n");
  if (line.empty()) {
    // 1xx blocks are followed by the real one; anything else ends the headers.
    const bool interim = block.size() > 9 && block[9] == '1';
    if (!interim) done = true;
  }
  return true;
}

// The name must equal the text before the colon exactly, apart from case; only leading blanks of
// the value are trimmed.
std::vector<std::string> HeaderValues(std::string_view block, std::string_view name) {
  std::vector<std::string> values;
  std::size_t at = 0;
  while (at < block.size()) {
    std::size_t end = block.find("\r\n", at);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(at, end - at);
    at = end + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    values.emplace_back(value);
  }
  return values;
}

CurlResponse PerformExchange(const CurlRequest& request) {
  InitCurlOnce();
  CurlResponse response;
  EasyLease easy(request.share);
  if (!easy) {
    response.failure = CurlFailure::kConnect;
    response.error = "curl_easy_init failed";
    return response;
  }
  CURL* h = easy.get();
  // Lives across every hop, since libcurl writes into it during each perform.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for timeouts, which matters when several threads run
  // exchanges.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Bodies are returned exactly as received, still compressed if the server compressed them.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps a proxy's CONNECT response out of the header reader.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An explicit (possibly empty) proxy keeps http_proxy and friends out of it.
  curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.empty() ? "" : ("http://" + request.proxy).c_str());
  // An empty no-proxy list also overrides a no_proxy variable.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (!request.proxyUser.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
    curl_easy_setopt(h, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
    curl_easy_setopt(h, CURLOPT_CAPATH, dir);
  if (request.share != nullptr && request.share->impl().share != nullptr)
    curl_easy_setopt(h, CURLOPT_SHARE, request.share->impl().share);
  // libcurl's own cookie engine stays off: its store has no bounds.
  CookieJar exchangeCookies;
  CookieJar* cookies = nullptr;
  if (request.cookieEngine) {
    cookies = request.share != nullptr && request.share->cookies() != nullptr
                  ? request.share->cookies()
                  : &exchangeCookies;
  }

  Hop hop;
  hop.request = &request;
  hop.response = &response;
  hop.easy = h;
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnPrereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &hop);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
  // Without this libcurl never calls OnProgress.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  // The caller's lines, plus blank entries that keep libcurl from adding its own defaults.
  // A line "Name:" with nothing after the colon is written "Name;" so that it is sent.
  // With the cookie engine on, the caller's Cookie line joins the engine's cookies in one line
  // (two Cookie lines would reach the server on a redirect hop otherwise).
  std::vector<std::string> lines;
  std::string callerCookies;
  for (const std::string& line : request.headers) {
    std::string_view rest = line;
    if (request.cookieEngine && EqualsNoCase(HeaderName(line), "Cookie")) {
      std::string_view value = rest.substr(rest.find(':') + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (value.empty()) continue;
      if (!callerCookies.empty()) callerCookies += "; ";
      callerCookies += value;
      continue;
    }
    std::size_t colon = rest.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // libcurl drops a header given as "Name:" but sends one given as "Name;" with an empty value.
    if (colon != std::string_view::npos && value.empty())
      lines.push_back(std::string(HeaderName(line)) + ";");
    else
      lines.push_back(line);
  }
  // An empty "Name:" line suppresses libcurl's own Accept, Expect: 100-continue and form
  // Content-Type.
  for (const char* name : {"Accept", "Expect", "Content-Type"})
    if (!HasHeader(request.headers, name)) lines.push_back(std::string(name) + ":");
  Slist headerList;
  for (const std::string& line : lines) {
    if (!Append(headerList, line)) {
      response.failure = CurlFailure::kConnect;
      response.error = "out of memory";
      return response;
    }
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  std::string cookieLine;

  std::string url = request.url;
  std::string method = request.method;
  // An empty body with contentLengthWhenEmpty still goes out as a POST with Content-Length 0.
  bool sendBody = !request.body.empty() || request.contentLengthWhenEmpty;
  // Only credentials need the host: no URL parse otherwise.
  const std::string firstHost = request.user.empty() ? std::string() : UrlPart(url, CURLUPART_HOST);

  // The connect and total bounds are budgets of the whole exchange: every hop draws on what
  // the hops before it left, so a chain of slow redirects ends within the bounds as one
  // response would.
  const Clock::time_point start = Clock::now();
  auto connectLeft = std::chrono::milliseconds(request.connectTimeoutMs);
  for (int hopIndex = 0;; ++hopIndex) {
    // Everything per hop starts fresh; clearing the body means only the last hop's body is
    // returned.
    hop.header = HeaderBlockReader();
    hop.stalled = false;
    hop.connected = false;
    hop.start = hop.connectedAt = hop.lastActivity = Clock::now();
    response.body.clear();
    response.bodyLimitReached = false;

    auto totalLeft = std::chrono::milliseconds::max();
    // Total 10000 ms with a hop starting 3500 ms in leaves 6500 ms for that hop.
    if (request.totalTimeoutMs > 0)
      totalLeft = std::chrono::milliseconds(request.totalTimeoutMs) -
                  std::chrono::duration_cast<std::chrono::milliseconds>(hop.start - start);
    if (connectLeft.count() <= 0 || totalLeft.count() <= 0) {
      // A budget spent before the first hop counts as a connect failure, one spent later as a
      // response failure.
      response.failure = hopIndex == 0 ? CurlFailure::kConnect : CurlFailure::kResponse;
      response.error = "the exchange ran out of time";
      response.timedOut = true;
      response.headerBlock.clear();
      return response;
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLeft.count()));
    // 0 means no total limit to libcurl.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     request.totalTimeoutMs > 0 ? static_cast<long>(totalLeft.count()) : 0L);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The store's cookies for this hop, then the caller's, in one Cookie line.
    cookieLine = cookies != nullptr ? cookies->CookiesFor(url) : std::string();
    if (!callerCookies.empty()) {
      if (!cookieLine.empty()) cookieLine += "; ";
      cookieLine += callerCookies;
    }
    // Null clears the previous hop's cookie line from the handle.
    curl_easy_setopt(h, CURLOPT_COOKIE, cookieLine.empty() ? nullptr : cookieLine.c_str());
    // Credentials go to the host they were given for only.
    if (!request.user.empty() && UrlPart(url, CURLUPART_HOST) == firstHost) {
      curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    } else {
      curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
    }
    // Resets the method options a previous hop may have set; HTTPGET also leaves POST mode.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (method == "HEAD" && !sendBody) {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      if (sendBody) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl does not copy POSTFIELDS, so request.body must outlive the perform; "" stands in
        // for an empty body so Content-Length 0 is sent.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
      }
      // PUT with a body posts the fields under CUSTOMREQUEST "PUT"; DELETE without one runs as GET
      // under "DELETE".
      if (method != (sendBody ? "POST" : "GET")) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      }
    }

    // Cleared so that a message from an earlier hop is not reported for this one.
    errorBuffer[0] = '\0';
    const CURLcode code = curl_easy_perform(h);
    if (hop.connected)
      connectLeft -= std::chrono::duration_cast<std::chrono::milliseconds>(hop.connectedAt - hop.start);
    // Cookies from a complete header block are kept even when the body then fails.
    if (cookies != nullptr && hop.header.done && !hop.header.overflow)
      cookies->TakeFrom(url, hop.header.block);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.finalUrl = url;

    if (code != CURLE_OK) {
      response.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
      response.timedOut = hop.stalled || code == CURLE_OPERATION_TIMEDOUT;
      // A complete header block makes it a body failure that keeps the header block and partial
      // body; a body over maxBodyBytes ends here with bodyLimitReached set.
      if (hop.header.done && !hop.header.overflow) {
        response.failure = CurlFailure::kBody;
        response.headerBlock = hop.header.block;
      } else if (hopIndex == 0 && !hop.connected) {
        response.failure = CurlFailure::kConnect;
      } else if (hopIndex == 0 && code == CURLE_SEND_ERROR && hop.header.bytes == 0) {
        response.failure = CurlFailure::kConnect;
      } else {
        response.failure = CurlFailure::kResponse;
      }
      if (response.failure != CurlFailure::kBody) response.body.clear();
      return response;
    }
    if (!hop.header.done) {
      response.failure = CurlFailure::kResponse;
      response.error = "no response header block";
      return response;
    }
    response.headerBlock = hop.header.block;

    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 ||
                          status == 308;
    // Any other status, or any status under kNever, is returned as the final response.
    if (!redirect || request.redirects == RedirectPolicy::kNever) return response;
    std::vector<std::string> locations = HeaderValues(hop.header.block, "Location");
    if (locations.empty()) return response;
    std::string next = ResolveLocation(url, locations.front());
    // A Location that does not resolve leaves the 3xx as the response.
    if (next.empty()) return response;
    const std::string scheme = UrlPart(next, CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") return response;
    if (request.redirects == RedirectPolicy::kNotHttpsToHttp && IsHttps(url) && !IsHttps(next))
      return response;
    // hopIndex counts redirects already followed: with maxRedirects 2, hops 0 and 1 follow and a
    // third redirect fails.
    if (hopIndex >= request.maxRedirects) {
      response.failure = CurlFailure::kResponse;
      response.error = "too many redirects";
      response.headerBlock.clear();
      response.body.clear();
      return response;
    }
    // 303 always, and 301/302 after a POST, continue as GET without the body.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      sendBody = false;
    }
    // Cookies, credentials and the method options are worked out again for the new URL at the top
    // of the loop.
    url = next;
    ++response.redirectCount;
  }
}

}  // namespace sellmeter::curl
