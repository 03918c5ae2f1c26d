/*
 * Implements the bounded cookie store: Set parses one Set-Cookie value against the request URL,
 * applies the domain, path and Secure rules, and then, under the mutex, replaces any cookie with
 * the same name, path and host-only flag and evicts the oldest cookies until the bounds hold.
 * TakeFrom passes each Set-Cookie line of a header block to Set. CookiesFor walks the host and its
 * parent domains, drops expired cookies, filters by host-only, Secure and path, and joins the
 * matches into one Cookie line. Cookies leave the store only through Remove, which keeps hosts_,
 * byOrder_ and both byte totals in step.
 */
#include "http/linux/cookie_jar.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>

namespace sellmeter::curl {
namespace {

// ASCII only: bytes outside A-Z, including non-ASCII bytes, pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Strips spaces and tabs only; CR and LF are left for HasControlBytes to refuse.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Tab is the one control byte allowed, so "a\tb" passes while "a\rb" or DEL makes the cookie
// refused.
bool HasControlBytes(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return true;
  }
  return false;
}

// ok stays false for a non-http(s) scheme or an empty host; path is a view into the URL given to
// Split and lives no longer than it.
struct Target {
  bool ok = false;
  bool secure = false;
  std::string host;  // lower case; an IPv6 literal keeps its brackets
  std::string_view path;
};

// The parts of an absolute URL the store needs.
Target Split(std::string_view url) {
  Target target;
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return target;
  const std::string_view scheme = url.substr(0, separator);
  if (EqualsNoCase(scheme, "https")) {
    target.secure = true;
  } else if (!EqualsNoCase(scheme, "http")) {
    return target;
  }
  std::string_view rest = url.substr(separator + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // Without a closing ']', find gives npos and npos + 1 wraps to 0, so the authority becomes
    // empty and the URL is refused.
    authority = authority.substr(0, authority.find(']') + 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  if (authority.empty()) return target;
  target.host = LowerCopy(authority);
  target.path = "/";
  if (authorityEnd < rest.size() && rest[authorityEnd] == '/') {
    std::string_view path = rest.substr(authorityEnd);
    target.path = path.substr(0, path.find_first_of("?#"));
  }
  target.ok = true;
  return target;
}

bool IsAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The directory of the request path, the path of a cookie that names none.
std::string DefaultPath(std::string_view path) {
  // "/a/b/c" gives "/a/b"; "/a" (last slash at 0), "" or a path not starting with '/' gives "/".
  const std::size_t last = path.rfind('/');
  if (path.empty() || path.front() != '/' || last == 0) return "/";
  return std::string(path.substr(0, last));
}

// cookiePath is never empty here, since stored paths start with '/'. Cookie path "/shop" matches
// "/shop" and "/shop/x" but not "/shopping".
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// The clock used whenever no test clock is set.
std::time_t SystemNow() { return std::time(nullptr); }

}  // namespace

// Lines are split at CR or LF alike, so "\r\n" yields an empty line that has no colon and is
// skipped. Set's refusals are ignored.
void CookieJar::TakeFrom(std::string_view url, std::string_view headerBlock) {
  std::size_t at = 0;
  while (at < headerBlock.size()) {
    std::size_t end = headerBlock.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = headerBlock.size();
    const std::string_view line = headerBlock.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(Trim(line.substr(0, colon)), "Set-Cookie"))
      continue;
    Set(url, line.substr(colon + 1));
  }
}

bool CookieJar::Set(std::string_view url, std::string_view setCookie) {
  const Target target = Split(url);
  if (!target.ok) return false;

  std::string_view rest = setCookie;
  // Only the first ';' piece is the name=value pair; the rest is attributes.
  const std::size_t firstEnd = std::min(rest.find(';'), rest.size());
  const std::string_view pair = rest.substr(0, firstEnd);
  rest.remove_prefix(firstEnd);
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return false;
  Cookie cookie;
  const std::string_view name = Trim(pair.substr(0, equals));
  const std::string_view value = Trim(pair.substr(equals + 1));
  if (name.empty() || name.size() + value.size() > limits_.cookieBytes || HasControlBytes(name) ||
      HasControlBytes(value))
    return false;
  cookie.name = name;
  cookie.value = value;

  // One clock reading serves every expiry decision of this call.
  const std::time_t now = now_ != nullptr ? now_() : SystemNow();
  bool hasMaxAge = false, expired = false;
  std::string domain;
  std::string_view path;
  while (!rest.empty()) {
    // At the top of each pass rest starts with the ';' left by the previous piece.
    rest.remove_prefix(1);  // the ";"
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view attribute = rest.substr(0, end);
    rest.remove_prefix(end);
    const std::size_t eq = attribute.find('=');
    // An attribute without '=' keeps its whole text as the key and gets an empty argument, so
    // "Secure" works and "Max-Age" alone is ignored.
    const std::string_view key = Trim(attribute.substr(0, eq));
    const std::string_view argument =
        eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
    if (EqualsNoCase(key, "Max-Age")) {
      std::string_view digits = argument;
      const bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        continue;
      std::int64_t seconds = 0;
      // Growth stops once the value passes INT32 max, so long digit runs cannot overflow:
      // "99999999999" stops at 9999999999.
      for (char c : digits) {
        seconds = seconds > std::numeric_limits<std::int32_t>::max() ? seconds
                                                                      : seconds * 10 + (c - '0');
      }
      hasMaxAge = true;
      expired = negative || seconds == 0;
      // The expired flag, not expires, decides deletion below; 0 here only marks the cookie as not
      // to be kept.
      cookie.expires = expired ? 0 : now + static_cast<std::time_t>(seconds);
    } else if (EqualsNoCase(key, "Expires")) {
      // Max-Age wins in either order: a later Expires is skipped, and a later Max-Age overwrites
      // an earlier Expires. curl_getdate gives -1 for text it cannot read.
      if (hasMaxAge || argument.empty() || argument.size() > 64) continue;
      const std::time_t when = curl_getdate(std::string(argument).c_str(), nullptr);
      if (when == -1) continue;
      expired = when <= now;
      cookie.expires = expired ? 0 : when;
    } else if (EqualsNoCase(key, "Domain")) {
      std::string_view text = argument;
      // ".Example.com" becomes "example.com".
      if (!text.empty() && text.front() == '.') text.remove_prefix(1);
      domain = LowerCopy(text);
    } else if (EqualsNoCase(key, "Path")) {
      path = argument;
    } else if (EqualsNoCase(key, "Secure")) {
      cookie.secure = true;
    }
  }
  if (cookie.secure && !target.secure) return false;

  std::string key = target.host;
  if (!domain.empty() && domain != target.host) {
    if (IsAddress(target.host) || domain.find('.') == std::string::npos ||
        target.host.size() <= domain.size() ||
        target.host.compare(target.host.size() - domain.size(), domain.size(), domain) != 0 ||
        target.host[target.host.size() - domain.size() - 1] != '.')
      return false;
    key = domain;
    cookie.hostOnly = false;
  } else if (!domain.empty()) {
    cookie.hostOnly = false;
  }
  // A Path that does not start with '/' or that holds control bytes falls back to the request's
  // directory.
  cookie.path = !path.empty() && path.front() == '/' && !HasControlBytes(path)
                    ? std::string(path)
                    : DefaultPath(target.path);

  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] creates the entry, so each refusing or deleting return below erases it when it is
  // left empty.
  Host& host = hosts_[key];
  // Expired cookies go first so that they do not take room from the new one.
  DropExpired(host, now);
  for (std::size_t i = 0; i < host.cookies.size(); ++i) {
    const Cookie& old = host.cookies[i];
    if (old.name == cookie.name && old.path == cookie.path && old.hostOnly == cookie.hostOnly) {
      // The replaced cookie is removed rather than updated, so the new one gets a fresh order and
      // counts as newest.
      Remove(host, i);
      break;
    }
  }
  if (expired) {
    if (host.cookies.empty()) hosts_.erase(key);
    return true;
  }
  // Room first: the oldest cookies of the host, then of the whole store.
  while (!host.cookies.empty() && (host.cookies.size() + 1 > limits_.perHostCount ||
                                   host.bytes + cookie.Size() > limits_.perHostBytes))
    Remove(host, 0);
  // byOrder_ is sorted by order, so begin() is the least recently set cookie of the whole store.
  while (!byOrder_.empty() && (byOrder_.size() + 1 > limits_.totalCount ||
                               bytes_ + cookie.Size() > limits_.totalBytes)) {
    const auto oldest = byOrder_.begin();
    // Copied because Remove erases the byOrder_ entry that owns this string.
    const std::string oldestKey = oldest->second;
    Host& owner = hosts_[oldestKey];
    Remove(owner, 0);  // a host's first cookie is its oldest
    // The current host is kept even when emptied, since the reference host would dangle otherwise.
    if (owner.cookies.empty() && oldestKey != key) hosts_.erase(oldestKey);
  }
  // Eviction can still fall short, e.g. a cookie larger than perHostBytes or totalBytes, or
  // totalCount 0; the cookie is then refused.
  if (host.cookies.size() + 1 > limits_.perHostCount ||
      host.bytes + cookie.Size() > limits_.perHostBytes || cookie.Size() > limits_.totalBytes ||
      limits_.totalCount == 0) {
    if (host.cookies.empty()) hosts_.erase(key);
    return false;
  }
  // nextOrder_ only grows, so push_back keeps each host's vector oldest first and byOrder_ in set
  // order.
  cookie.order = nextOrder_++;
  byOrder_.emplace(cookie.order, key);
  host.bytes += cookie.Size();
  bytes_ += cookie.Size();
  host.cookies.push_back(std::move(cookie));
  return true;
}

// index must be valid; erasing shifts later cookies down one place.
void CookieJar::Remove(Host& host, std::size_t index) {
  const Cookie& cookie = host.cookies[index];
  byOrder_.erase(cookie.order);
  host.bytes -= cookie.Size();
  bytes_ -= cookie.Size();
  host.cookies.erase(host.cookies.begin() + static_cast<std::ptrdiff_t>(index));
}

void CookieJar::DropExpired(Host& host, std::time_t now) {
  // Walks backwards so that a removal does not skip the next cookie; expires 0 never expires here.
  for (std::size_t i = host.cookies.size(); i-- > 0;)
    if (host.cookies[i].expires != 0 && host.cookies[i].expires <= now) Remove(host, i);
}

std::string CookieJar::CookiesFor(std::string_view url) {
  const Target target = Split(url);
  if (!target.ok) return {};
  const std::time_t now = now_ != nullptr ? now_() : SystemNow();
  std::vector<const Cookie*> matches;
  std::lock_guard<std::mutex> lock(mutex_);
  if (hosts_.empty()) return {};
  std::string_view key = target.host;
  const bool address = IsAddress(target.host);
  // Tries the host, then each parent after a dot: "a.b.shop.com", "b.shop.com", "shop.com", "com".
  // An address is looked up exactly.
  for (;;) {
    if (auto it = hosts_.find(std::string(key)); it != hosts_.end()) {
      DropExpired(it->second, now);
      for (const Cookie& cookie : it->second.cookies) {
        // Host-only cookies match only under the exact host key.
        if (cookie.hostOnly && key.size() != target.host.size()) continue;
        if (cookie.secure && !target.secure) continue;
        if (!PathMatches(target.path, cookie.path)) continue;
        matches.push_back(&cookie);
      }
      // Only an emptied host is erased, so no pointer in matches points into it; the pointers are
      // read while the lock is still held.
      if (it->second.cookies.empty()) hosts_.erase(it);
    }
    const std::size_t dot = key.find('.');
    if (address || dot == std::string_view::npos) break;
    key.remove_prefix(dot + 1);
  }
  // stable_sort with order as tie-break gives longest path first, then the earliest set.
  std::stable_sort(matches.begin(), matches.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->order < b->order;
  });
  std::string line;
  for (const Cookie* cookie : matches) {
    if (!line.empty()) line += "; ";
    line += cookie->name;
    line += '=';
    line += cookie->value;
  }
  return line;
}

std::size_t CookieJar::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  // byOrder_ holds one entry per stored cookie.
  return byOrder_.size();
}

std::size_t CookieJar::Bytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace sellmeter::curl
