#pragma once
// The cookie store of the Linux request layers: the cookies that responses set, kept by host
// and sent back on later requests (within one exchange, or for the whole process when the
// store lives in a CurlShare). The store is bounded: per host at most `perHostCount` cookies
// and `perHostBytes` of names and values, in all at most `totalCount` cookies and `totalBytes`;
// a cookie that would break a bound makes room by dropping the least recently set cookies
// first (of its host, then of the whole store). So a request costs the same whatever earlier
// responses left in the store.
//
// Set-Cookie lines are read as browsers read them: the first "name=value" piece, then the
// Expires, Max-Age, Domain, Path and Secure attributes. Refused: a piece without "=" or with an
// empty name, a name and value longer than `cookieBytes`, control bytes, a Domain the request's
// host does not belong to (or one without a dot that is not the host itself), Secure over plain
// http. A cookie that is already expired removes the stored one of the same name, domain and
// path. May be used from several threads.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sellmeter::curl {

struct CookieLimits {
  std::size_t cookieBytes = 4096;
  std::size_t perHostCount = 50;
  std::size_t perHostBytes = 16384;
  std::size_t totalCount = 3000;
  std::size_t totalBytes = std::size_t{1} << 20;
};

class CookieJar {
 public:
  explicit CookieJar(CookieLimits limits = {}) : limits_(limits) {}

  // Every Set-Cookie line of a response header block received for url (an absolute http or
  // https URL).
  void TakeFrom(std::string_view url, std::string_view headerBlock);
  // One Set-Cookie value ("name=value; Path=/; ...") received for url; false when refused.
  bool Set(std::string_view url, std::string_view setCookie);
  // The value of the Cookie line for a request to url, "" when no cookie applies: longer
  // paths first, then in the order the cookies were set.
  std::string CookiesFor(std::string_view url);

  std::size_t Count();
  std::size_t Bytes();  // names and values

  // The clock the store reads expiry against (seconds since 1970); tests put their own.
  void SetClockForTesting(std::time_t (*now)()) { now_ = now; }

 private:
  struct Cookie {
    std::string name, value, path;
    bool hostOnly = true;
    bool secure = false;
    std::time_t expires = 0;  // 0: ends with the process
    std::uint64_t order = 0;  // when it was last set
    std::size_t Size() const { return name.size() + value.size(); }
  };
  struct Host {
    std::vector<Cookie> cookies;  // least recently set first
    std::size_t bytes = 0;
  };

  void Remove(Host& host, std::size_t index);
  void DropExpired(Host& host, std::time_t now);

  CookieLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, Host> hosts_;     // by domain (host-only: the host)
  std::map<std::uint64_t, std::string> byOrder_;    // every cookie's order and host key
  std::uint64_t nextOrder_ = 0;
  std::size_t bytes_ = 0;
  std::time_t (*now_)() = nullptr;
};

}  // namespace sellmeter::curl
