/*
 * Performs one blocking HTTP exchange through the WinHttpApi layer and returns the response body
 * as GBK text. WebRequest builds a Call, whose Run opens the session, connection and request
 * handles in that order, then sets timeouts, credentials, features and headers. It then sends the
 * body, reads the response in bounded pieces, and queries the raw header block for the status,
 * cookies and location. Every failure goes through Fail, which writes a numbered message to
 * options.status and ends in Finish. Finish closes the three handles, request first, and moves the
 * result out; pending messages are dispatched once per response header line and, for most endings,
 * once more in Finish.
 */
#include "http/web_request.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "http/charset_step.h"
#include "http/compose_headers.h"
#include "http/method_table.h"
#include "http/winhttp_api.h"
#include "regex/regex_object.h"
#include "text/codepage.h"
#include "text/gbk_text.h"
#include "text/message_pump.h"

namespace sellmeter {
namespace {

// Passed as a component length with a null pointer, this asks WinHttpCrackUrl to point into the
// URL itself for that part, so each part must then be copied by its length.
constexpr std::uint32_t kAskForComponent = 0xFFFFFFFF;

// Bounds that hold whatever the layer below reports, so that no server (and no layer) can
// make the program allocate without limit. A body past kMaxBodyBytes is cut there; a header
// block or line past its bound is treated as a failed header query. Redirects are followed
// inside the layer, which bounds them (WinHTTP's default of 10 automatic redirects, kept by
// the Linux layer too).
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
// The largest single read; a larger announced amount is taken over several turns of the read loop.
constexpr std::uint32_t kMaxReadPiece = 1u << 20;
// Counted in bytes because WinHttpQueryHeaders reports the size of the UTF-16 block in bytes, two
// per character.
constexpr std::uint32_t kMaxHeaderBlockWideBytes = 2u << 20;  // 1 MiB of characters
constexpr std::size_t kMaxHeaderLineBytes = 100u << 10;

// True when no CRLF-separated line is longer than kMaxHeaderLineBytes; a last line without CRLF
// runs to the end. For example, a line of 102401 bytes fails, and an empty block passes.
bool HeaderLinesWithinLimit(std::string_view block) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    if (end - start > kMaxHeaderLineBytes) return false;
    // Steps past the CRLF; after the last line start exceeds the size, which ends the loop.
    start = end + 2;
  }
  return true;
}

// GBK text as the zero-terminated UTF-16 WinHTTP takes.
std::u16string Wide(std::string_view gbk) {
  // The conversion yields little-endian UTF-16 bytes, and each pair becomes one unit, low byte
  // first; an odd last byte is dropped by the division.
  ByteArray bytes = GbkToWide(gbk);
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  // A trailing zero unit from the conversion is dropped, so size() counts only characters while
  // c_str() still ends in zero.
  if (!units.empty() && units.back() == u'\0') units.pop_back();  // c_str() carries it
  return units;
}

// The inverse of the packing in Wide: count units become 2*count little-endian bytes, for example
// u'A' (0x0041) becomes 0x41, 0x00.
ByteArray UnitsToBytes(const char16_t* units, std::size_t count) {
  ByteArray bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  return bytes;
}

// The status text for each failure code; a code without an entry gives empty text.
Text FailureText(int code) {
  switch (code) {
    case 700: return "700 \xB5\xB1\xC7\xB0\xCF\xB5\xCD\xB3\xB2\xBB\xD6\xA7\xB3\xD6WinHttp\xB7\xFE\xCE\xF1!";
    case 701: return "701 \xBD\xE2\xCE\xF6URL\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC!";
    case 702: return "702 \xB4\xB4\xBD\xA8WinHttp\xBB\xE1\xBB\xB0\xCA\xA7\xB0\xDC!";
    case 703: return "703 \xB4\xB4\xBD\xA8WinHttp\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC!";
    case 704: return "704 \xB4\xB4\xBD\xA8WinHttp\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";
    case 705: return "705 \xC9\xE8\xD6\xC3\xB3\xAC\xCA\xB1\xCA\xB1\xBC\xE4\xCA\xA7\xB0\xDC!";
    case 707: return "707 \xC9\xE8\xD6\xC3\xB4\xFA\xC0\xED\xC6\xBE\xD6\xA4\xCA\xA7\xB0\xDC!";
    case 708: return "708 \xBD\xFB\xD6\xB9\xD7\xD4\xB6\xAF\xC9\xE8\xD6\xC3" "Cookies\xCA\xA7\xB0\xDC!";
    case 709: return "709 \xD6\xD8\xB6\xA8\xCF\xF2\xC9\xE8\xD6\xC3\xCA\xA7\xB0\xDC!";
    case 710: return "710 \xC9\xE8\xD6\xC3\xD0\xAD\xD2\xE9\xCD\xB7\xCA\xA7\xB0\xDC!";
    case 711: return "711 \xB7\xA2\xCB\xCD\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";
    case 712: return "712 \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xCF\xEC\xD3\xA6!";
    case 713: return "713 \xB6\xC1\xC8\xA1\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC!";
    default: return {};
  }
}

// The per-call state of one request; every value lives here so that a call re-entered from a
// message dispatch does not disturb the outer one.
class Call {
 public:
  // Keeps references to url and options, so both must outlive Run.
  Call(std::string_view url, const WebRequestOptions& options)
      : url_(url), options_(options), api_(WinHttp()) {}

  Text Run();

 private:
  // Decides whether Finish dispatches pending messages: it does not for 700, 707, 708 and 709, and
  // does for every other code.
  Text Fail(int code) {
    if (options_.status != nullptr) *options_.status = FailureText(code);
    dispatchAtEnd_ = code != 700 && code != 707 && code != 708 && code != 709;
    return Finish();
  }
  Text Finish() {
    if (dispatchAtEnd_) Messages().DispatchPending();
    // Handles that were never opened are still null here and are passed as they are.
    api_.WinHttpCloseHandle(request_);
    api_.WinHttpCloseHandle(connect_);
    api_.WinHttpCloseHandle(session_);
    // result_ is set only after the header checks pass, so every earlier return yields empty text.
    return std::move(result_);
  }
  // The value is a local copy whose address stays valid for the duration of the option call.
  bool SetFeature(std::uint32_t option, std::uint32_t value) {
    return api_.WinHttpSetOption(request_, option, &value, sizeof value);
  }

  std::string_view url_;
  const WebRequestOptions& options_;
  WinHttpApi& api_;
  RegexObject regex_;  // the charset step's; created first, released last
  HInternet session_ = nullptr;
  HInternet connect_ = nullptr;
  HInternet request_ = nullptr;
  bool dispatchAtEnd_ = true;
  Text result_;
};

Text Call::Run() {
  if (!api_.WinHttpCheckPlatform()) return Fail(700);

  const std::u16string wideUrl = Wide(url_);
  UrlComponents parts;
  parts.structSize = sizeof parts;
  parts.schemeLength = kAskForComponent;
  parts.hostNameLength = kAskForComponent;
  parts.urlPathLength = kAskForComponent;
  parts.extraInfoLength = kAskForComponent;
  // The length excludes the terminating zero, because Wide drops it.
  if (!api_.WinHttpCrackUrl(wideUrl.c_str(), static_cast<std::uint32_t>(wideUrl.size()), 0,
                            &parts))
    return Fail(701);

  // The host points into wideUrl without a terminating zero, so it is copied by length before
  // conversion.
  const Text host = parts.hostName != nullptr
                        ? WideToGbk(UnitsToBytes(parts.hostName, parts.hostNameLength))
                        : Text();
  const std::uint16_t port = parts.port;
  const bool secure = parts.schemeNumber == kInternetSchemeHttps;
  std::u16string objectName;
  if (parts.urlPath != nullptr) objectName.assign(parts.urlPath, parts.urlPathLength);
  // An empty path is "/"; the query after it is kept.
  if (objectName.empty()) objectName = u"/";
  if (parts.extraInfo != nullptr) objectName.append(parts.extraInfo, parts.extraInfoLength);

  std::uint32_t accessType = kWinHttpAccessTypeNoProxy;
  std::u16string proxyName;
  if (!options_.proxy.empty()) {
    accessType = kWinHttpAccessTypeNamedProxy;
    // For plain HTTP the proxy is named for the http scheme only, so "proxy:8080" becomes
    // "http=proxy:8080"; for HTTPS the name is passed as given.
    proxyName = Wide(secure ? options_.proxy : "http=" + options_.proxy);
  }
  session_ = api_.WinHttpOpen(nullptr, accessType,
                              options_.proxy.empty() ? nullptr : proxyName.c_str(), nullptr, 0);
  if (session_ == nullptr) return Fail(702);

  // The temporary from Wide(host) lives until the end of the full expression, which is long enough
  // for the call.
  connect_ = api_.WinHttpConnect(session_, Wide(host).c_str(), port, 0);
  if (connect_ == nullptr) return Fail(703);

  request_ = api_.WinHttpOpenRequest(connect_, Wide(MethodName(options_.method)).c_str(),
                                     objectName.c_str(), nullptr, nullptr, nullptr,
                                     secure ? kWinHttpFlagSecure : 0);
  if (request_ == nullptr) return Fail(704);

  // Seconds beyond what fits in 32-bit milliseconds are held at the largest value.
  const long long milliseconds =
      options_.timeoutSeconds > 0
          ? std::min<long long>(static_cast<long long>(options_.timeoutSeconds) * 1000, INT_MAX)
          : 30000;
  // The same value serves all four timeouts. For example, 0 or negative seconds give 30000 ms, 5
  // gives 5000, and 3000000 gives 2147483647.
  const int t = static_cast<int>(milliseconds);
  if (!api_.WinHttpSetTimeouts(request_, t, t, t, t)) return Fail(705);

  // Credentials are set only when both user and password are given; one without the other is
  // ignored, and the same holds for the proxy pair.
  if (!options_.user.empty() && !options_.password.empty() &&
      !api_.WinHttpSetCredentials(request_, kWinHttpAuthTargetServer, kWinHttpAuthSchemeBasic,
                                  Wide(options_.user).c_str(), Wide(options_.password).c_str(),
                                  nullptr))
    return Fail(707);
  if (!options_.proxyUser.empty() && !options_.proxyPassword.empty() &&
      !api_.WinHttpSetCredentials(request_, kWinHttpAuthTargetProxy, kWinHttpAuthSchemeBasic,
                                  Wide(options_.proxyUser).c_str(),
                                  Wide(options_.proxyPassword).c_str(), nullptr))
    return Fail(707);

  const bool cookiesGiven = options_.cookies != nullptr;
  if (!(cookiesGiven ? SetFeature(kWinHttpOptionEnableFeature, kWinHttpEnableSslRevocation)
                     : SetFeature(kWinHttpOptionDisableFeature, kWinHttpDisableCookies)))
    return Fail(708);
  if (options_.noRedirect && !SetFeature(kWinHttpOptionDisableFeature, kWinHttpDisableRedirects))
    return Fail(709);

  // The composed block, with the caller's cookies when given, is added with ADD|REPLACE, so a
  // header of the same name already on the request is replaced rather than doubled.
  const std::u16string headers = Wide(ComposeHeaders(
      options_.extraHeaders, options_.method, cookiesGiven ? *options_.cookies : Text()));
  if (!api_.WinHttpAddRequestHeaders(request_, headers.c_str(),
                                     static_cast<std::uint32_t>(headers.size()),
                                     kWinHttpAddreqFlagAdd | kWinHttpAddreqFlagReplace))
    return Fail(710);

  const Text& body = options_.body;
  if (body.size() > UINT32_MAX) return Fail(711);  // no 32-bit length can announce it
  const auto bodyLength = static_cast<std::uint32_t>(body.size());
  // The whole body goes in this one call, so its length is both the optional length and the total
  // length.
  if (!api_.WinHttpSendRequest(request_, nullptr, 0,
                               body.empty() ? nullptr : const_cast<char*>(body.data()),
                               bodyLength, bodyLength, 0))
    return Fail(711);

  if (!api_.WinHttpReceiveResponse(request_, nullptr)) return Fail(712);

  // The accumulator is a byte string: when the body holds no zero byte it becomes the result
  // text without another copy.
  std::string received;
  for (;;) {
    std::uint32_t available = 0;
    // A failed query or zero bytes available ends the body.
    if (!api_.WinHttpQueryDataAvailable(request_, &available) || available < 1) break;
    const std::size_t at = received.size();
    // Once kMaxBodyBytes are held, reading stops and the body stays cut at that size.
    if (at >= kMaxBodyBytes) break;
    const auto piece = static_cast<std::uint32_t>(
        std::min<std::size_t>({available, kMaxReadPiece, kMaxBodyBytes - at}));
    received.resize(at + piece);  // zero-filled
    std::uint32_t read = 0;
    const bool ok = api_.WinHttpReadData(request_, received.data() + at, piece, &read);
    // Shrinks the buffer to what was read, and never past the piece even if the layer reports
    // more.
    received.resize(at + std::min(read, piece));
    if (!ok) {
      // The bytes read so far are kept and the call goes on; this message is overwritten by the
      // status line if the headers are read.
      if (options_.status != nullptr) *options_.status = FailureText(713);
      break;
    }
    if (read == 0) break;  // the end of the response, whatever was announced
  }

  std::uint32_t size = 0;
  std::uint32_t index = 0;
  // This first query has no buffer and only learns the size in bytes; its failure return is
  // expected, so it is ignored.
  api_.WinHttpQueryHeaders(request_, kWinHttpQueryRawHeadersCrlf, nullptr, nullptr, &size,
                           &index);
  // Past 1 MiB of characters the headers count as failed, and the call ends with an empty result
  // even though the body was read.
  if (size > kMaxHeaderBlockWideBytes) return Finish();
  ByteArray rawHeaders(size);
  // Reset so the real query starts again from the first header.
  index = 0;
  std::uint32_t length = size;
  if (!api_.WinHttpQueryHeaders(request_, kWinHttpQueryRawHeadersCrlf, nullptr,
                                rawHeaders.empty() ? nullptr : rawHeaders.data(), &length,
                                &index))
    return Finish();

  Text responseHeaders = WideToGbk(rawHeaders);
  if (!HeaderLinesWithinLimit(responseHeaders)) return Finish();
  if (options_.responseHeaders != nullptr) *options_.responseHeaders = responseHeaders;

  if (options_.status != nullptr) {
    // Takes the text from offset 9, past "HTTP/1.1 ", up to the first CRLF, so "HTTP/1.1 200
    // OK\r\n" gives "200 OK". A block of 9 bytes or less, or one without a CRLF, gives empty text.
    const std::size_t end = responseHeaders.size() > 9 ? responseHeaders.find("\r\n", 9)
                                                       : std::string::npos;
    *options_.status = end == std::string::npos ? Text() : responseHeaders.substr(9, end - 9);
  }

  NormalizeSetCookie(responseHeaders);
  // Written again so the caller's copy shows the Set-Cookie lines in their normalized form.
  if (options_.responseHeaders != nullptr) *options_.responseHeaders = responseHeaders;
  CookieText collected;
  // Without a caller destination, the cookies are collected into a local that is discarded.
  CookieText& cookiesOut = options_.cookiesOut != nullptr ? *options_.cookiesOut : collected;
  cookiesOut.clear();
  for (std::string_view line : SplitItems(responseHeaders, "\r\n")) {
    AppendSetCookieItem(line, cookiesOut);
    if (line.size() >= 10 && AsciiLower(line.substr(0, 10)) == "location: " &&
        options_.location != nullptr)
      *options_.location = Text(line.substr(10));
    // Dispatching after each line can re-enter WebRequest; each Call keeps its own state, so the
    // outer loop is not disturbed.
    Messages().DispatchPending();
  }
  if (cookiesOut.size() >= 2) cookiesOut.resize(cookiesOut.size() - 2);
  // Merging needs the caller's own cookies; the merged text then replaces the collected cookies.
  if (options_.autoMergeCookies && cookiesGiven) {
    Text merged = MergeCookies(*options_.cookies, cookiesOut);
    cookiesOut = std::move(merged);
  }

  // The raw bytes go out whole, zero bytes included.
  if (options_.responseBytes != nullptr) *options_.responseBytes = ByteArray(received.begin(), received.end());
  // With no zero byte, the received bytes become the result without a copy and are decoded in
  // place. Otherwise the result holds the text up to the first zero, while the charset step sees
  // all the bytes.
  const std::size_t zero = received.find('\0');
  if (zero == std::string::npos) {
    result_ = std::move(received);
    DecodeDeclaredCharset(regex_, result_, result_);
  } else {
    result_.assign(received, 0, zero);
    DecodeDeclaredCharset(regex_, received, result_);
  }
  return Finish();
}

}  // namespace

// A fresh Call per request, so nested requests never share state.
Text WebRequest(std::string_view url, const WebRequestOptions& options) {
  return Call(url, options).Run();
}

}  // namespace sellmeter
