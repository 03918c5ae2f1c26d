/*
 * Tests InetRequest against a fake WinInet layer that records every call, argument and closed
 * handle. Each test scripts the server through FakeWinInet fields (body, raw response headers,
 * failure points) and installs the fake with ScopedWinInetApi. It then calls InetRequest with
 * InetRequestOptions whose pointer fields name caller variables. Finally it checks both the
 * recorded calls and what was written back into those variables. Loop cases build a fresh local
 * fake per iteration, so nothing recorded by one case shows up in the next.
 */
#include "download/inet_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/wininet_api.h"
#include "tests/download/fake_wininet.h"

namespace sellmeter {
namespace {

using testing::FakeWinInet;

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kPicture = "http://Img.Example.com/Pic/A.JPG?x=1";

// Helpers for comparing a downloaded ByteArray with text and for building a ByteArray from text,
// byte for byte.
std::string Str(const ByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }
ByteArray Bytes(const std::string& text) { return ByteArray(text.begin(), text.end()); }

// Fixture whose fake is installed for the whole test body; fake is declared before scoped, so it
// is constructed first and destroyed last, outliving the scope that points at it.
class InetRequestTest : public ::testing::Test {
 protected:
  FakeWinInet fake;
  ScopedWinInetApi scoped{fake};
};

// A server (or layer) that never ends the body: the download stops at its bound.
TEST_F(InetRequestTest, AnEndlessBodyStopsAtTheBound) {
  fake.endlessBody = true;
  // 32 << 20 is 33554432 bytes, the cap the download reaches when reads never report an end; the
  // handles are still closed afterwards.
  EXPECT_EQ(InetRequest(kPicture).size(), std::size_t{32} << 20);
  EXPECT_EQ(fake.calls.back(), "InternetCloseHandle");
}

TEST_F(InetRequestTest, QueryCommandCallMakesTheExactCalls) {
  // 2500 bytes take three 1024-byte reads (1024, 1024, 452), and the fourth read, finding nothing
  // left, ends the loop, which is why four InternetReadFile calls are expected.
  fake.body = std::string(2500, 'p');
  const ByteArray body = InetRequest(kPicture);
  EXPECT_EQ(Str(body), fake.body);

  const std::vector<std::string> expected = {
      "InternetOpenA",    "InternetConnectA",    "HttpOpenRequestA",    "HttpSendRequestA",
      "InternetReadFile", "InternetReadFile",    "InternetReadFile",    "InternetReadFile",
      "HttpQueryInfoA",   "InternetCloseHandle", "InternetCloseHandle", "InternetCloseHandle"};
  EXPECT_EQ(fake.calls, expected);

  EXPECT_EQ(fake.agent, kAgent);
  EXPECT_EQ(fake.accessType, kInternetOpenTypeDirect);
  EXPECT_EQ(fake.proxyName, "");
  EXPECT_EQ(fake.proxyBypass, "");
  EXPECT_EQ(fake.openFlags, 0u);

  // The host is lower-cased for the connection while the object name keeps the URL's case and
  // query string.
  EXPECT_EQ(fake.serverName, "img.example.com");
  EXPECT_EQ(fake.port, 80);
  EXPECT_EQ(fake.userName, "");
  EXPECT_EQ(fake.password, "");
  EXPECT_EQ(fake.service, kInternetServiceHttp);
  EXPECT_EQ(fake.connectFlags, 0u);
  EXPECT_EQ(fake.connectContext, 0u);

  EXPECT_EQ(fake.verb, "GET");
  EXPECT_EQ(fake.objectName, "/Pic/A.JPG?x=1");
  EXPECT_EQ(fake.version, "HTTP/1.1");
  EXPECT_EQ(fake.referrer, "");
  EXPECT_TRUE(fake.acceptTypesNull);
  EXPECT_EQ(fake.requestFlags, 0x80000000u | 0x10u | 0x4000u);
  EXPECT_EQ(fake.requestContext, 0u);

  // The default header block when the caller gives no headers: the URL itself is sent as the
  // Referer.
  const std::string block =
      std::string("Accept: */*\r\nReferer: ") + kPicture + "\r\nAccept-Language: zh-cn";
  EXPECT_EQ(fake.sentHeaders, block);
  EXPECT_EQ(fake.sentHeadersLength, block.size());
  EXPECT_FALSE(fake.optionalNull);
  EXPECT_EQ(fake.optional, "");

  EXPECT_EQ(fake.readSizes, (std::vector<std::uint32_t>{1024, 1024, 1024, 1024}));
  // The header query asks for a 5000-byte buffer, the same size whose blanks survive when the
  // query fails in later tests.
  EXPECT_EQ(fake.queryLevel, 22u);
  EXPECT_EQ(fake.queryLength, 5000u);
  EXPECT_TRUE(fake.queryIndexNull);
  // Handles are closed in the reverse order they were opened: request, connection, then root.
  EXPECT_EQ(fake.closed, (std::vector<InetHandle>{fake.request(), fake.connection(), fake.root()}));
}

TEST_F(InetRequestTest, SchemeAndProxyChooseFlagsAndProxyName) {
  struct Case {
    const char* url;
    const char* proxy;
    std::uint32_t access;
    const char* proxyName;
    std::uint32_t schemeFlag;
    int port;
  };
  // HTTPS defaults to port 443 and adds the secure flag; an explicit port wins. A proxy given for
  // an http URL is sent with an "http=" prefix, but for https it is sent unchanged.
  const Case cases[] = {
      {"HTTPS://Img.Example.com/p.png", "", kInternetOpenTypeDirect, "", kInternetFlagSecure, 443},
      {"https://img.example.com/p.png", "10.0.0.9:3128", kInternetOpenTypeProxy, "10.0.0.9:3128",
       kInternetFlagSecure, 443},
      {"http://img.example.com:81/p.png", "10.0.0.9:3128", kInternetOpenTypeProxy,
       "http=10.0.0.9:3128", kInternetFlagIgnoreRedirectToHttps, 81},
  };
  for (const Case& c : cases) {
    FakeWinInet local;
    ScopedWinInetApi use(local);
    InetRequestOptions options;
    options.proxy = c.proxy;
    InetRequest(c.url, options);
    SCOPED_TRACE(c.url);
    EXPECT_EQ(local.accessType, c.access);
    EXPECT_EQ(local.proxyName, c.proxyName);
    EXPECT_EQ(local.proxyBypass, "");
    EXPECT_EQ(local.requestFlags, kInternetFlagReload | kInternetFlagNeedFile | c.schemeFlag);
    EXPECT_EQ(local.port, c.port);
    EXPECT_EQ(local.objectName, "/p.png");
  }
}

TEST_F(InetRequestTest, MethodsAndBodies) {
  struct Case {
    int method;
    const char* verb;
    bool bodyBytesGiven;  // a non-empty bodyBytes beats body
    const char* sent;     // the optional data sent
    bool contentType;
  };
  // Method 1 is POST, 2 HEAD, 3 PUT and 7 CONNECT, while 8 and -1 both fall back to GET, which
  // sends no optional data. Only POST adds the form Content-Type line.
  const Case cases[] = {
      {8, "GET", false, "", false},        {-1, "GET", true, "", false},
      {1, "POST", false, "a=1", true},     {1, "POST", true, "raw", true},
      {2, "HEAD", false, "a=1", false},    {3, "PUT", true, "raw", false},
      {7, "CONNECT", false, "a=1", false},
  };
  for (const Case& c : cases) {
    FakeWinInet local;
    ScopedWinInetApi use(local);
    InetRequestOptions options;
    options.method = c.method;
    options.body = "a=1";
    // An empty ByteArray means the string body is used and copied into it; "raw" shows the byte
    // body taking precedence.
    ByteArray bytes = c.bodyBytesGiven ? Bytes("raw") : ByteArray{};
    options.bodyBytes = &bytes;
    InetRequest("http://h.example/f", options);
    SCOPED_TRACE(c.method);
    EXPECT_EQ(local.verb, c.verb);
    EXPECT_EQ(local.optional, c.sent);
    // A GET leaves the caller's bytes alone; otherwise an empty bodyBytes receives the body.
    EXPECT_EQ(Str(bytes), c.bodyBytesGiven ? "raw" : (c.verb == std::string("GET") ? "" : "a=1"));
    EXPECT_EQ(local.sentHeaders.find("Content-Type: application/x-www-form-urlencoded") !=
                  std::string::npos,
              c.contentType);
  }
}

TEST_F(InetRequestTest, PostKeepsCallerContentTypeWhenExactCase) {
  // Only the exact-case "Content-Type:" marker suppresses the default; the lower-case line still
  // gets the form content type appended after it.
  for (const char* given : {"Content-Type: text/plain", "content-type: text/plain"}) {
    FakeWinInet local;
    ScopedWinInetApi use(local);
    Text headers = given;
    InetRequestOptions options;
    options.method = 1;
    options.extraHeaders = &headers;
    InetRequest("http://h.example/f", options);
    const bool defaultAdded =
        headers.find("\r\nContent-Type: application/x-www-form-urlencoded") != std::string::npos;
    EXPECT_EQ(defaultAdded, given[0] == 'c') << given;
  }
}

TEST_F(InetRequestTest, AgentAndHeaderBlockFromCallerLines) {
  struct Case {
    const char* given;
    const char* agent;
    const char* block;  // with URL as "{u}"
  };
  // Cases 1 and 5 take the agent from the text after the block's first colon, trimmed, when no
  // exact-case marker matches, and case 3 keeps the default agent. Each default line (Accept,
  // Referer, Accept-Language) is appended only when its exact-case name is absent.
  const Case cases[] = {
      // The exact-case markers miss a lower-case line: the text after the first colon is used.
      {"user-agent: X", "X",
       "user-agent: X\r\nAccept: */*\r\nReferer: {u}\r\nAccept-Language: zh-cn"},
      {"User-Agent: \xA1\xA1Pic Bot 1.0 \r\nAccept: image/*", "Pic Bot 1.0",
       "User-Agent: \xA1\xA1Pic Bot 1.0 \r\nAccept: image/*\r\nReferer: {u}"
       "\r\nAccept-Language: zh-cn"},
      // A lower-case Accept-Language does not count: the default line follows.
      {"accept-language: en", kAgent,
       "accept-language: en\r\nAccept: */*\r\nReferer: {u}\r\nAccept-Language: zh-cn"},
      {"Referer: http://shop.example/\r\nAccept-Language: en", kAgent,
       "Referer: http://shop.example/\r\nAccept-Language: en\r\nAccept: */*"},
      // Everything after the block's first colon, when the value is empty in exact case.
      {"Accept: a\r\nuser-agent: X", "a\r\nuser-agent: X",
       "Accept: a\r\nuser-agent: X\r\nReferer: {u}\r\nAccept-Language: zh-cn"},
  };
  const std::string url = "http://h.example/p.jpg";
  for (const Case& c : cases) {
    FakeWinInet local;
    ScopedWinInetApi use(local);
    Text headers = c.given;
    InetRequestOptions options;
    options.extraHeaders = &headers;
    InetRequest(url, options);
    std::string block = c.block;
    // Only the first "{u}" is replaced, which is enough because each expected block holds at most
    // one.
    if (const auto at = block.find("{u}"); at != std::string::npos) block.replace(at, 3, url);
    SCOPED_TRACE(c.given);
    EXPECT_EQ(local.agent, c.agent);
    EXPECT_EQ(local.sentHeaders, block);
    // The caller's header variable is overwritten with the composed block, defaults included.
    EXPECT_EQ(headers, block) << "the caller's variable holds the block sent";
  }
}

TEST_F(InetRequestTest, LineEndsInTheUrlStayInsideTheRefererLine) {
  // CR, LF and DEL in the URL are percent-encoded in the Referer line so they cannot start a new
  // header, while the object name passed to the request keeps them raw.
  InetRequest(std::string("http://h.example/a\r\nX-Injected: 1\x7f.jpg"));
  EXPECT_EQ(fake.sentHeaders,
            "Accept: */*\r\nReferer: http://h.example/a%0D%0AX-Injected: 1%7F.jpg\r\n"
            "Accept-Language: zh-cn");
  EXPECT_EQ(fake.objectName, "/a\r\nX-Injected: 1\x7f.jpg");
}

TEST_F(InetRequestTest, CookiesGivenOrOmitted) {
  // The two Set-Cookie lines differ in case only to show they are both recognised and rewritten as
  // "Set-Cookie" in the returned headers.
  fake.rawHeaders = "HTTP/1.1 200 OK\r\nset-cookie: sid=5; path=/\r\nSET-COOKIE: k=v\r\n\r\n";
  struct Case {
    const char* cookies;  // nullptr: omitted
    bool merge;
    const char* cookieLine;  // expected tail of the block, or "" for none
    const char* cookiesAfter;
    const char* cookiesOut;
  };
  // cookiesOut gathers only name=value from each Set-Cookie, dropping attributes like path. With
  // merging on, those pairs are put before the caller's cookies and written back; a caller value
  // starting "Cookie: " loses its space. With merging off, the caller's cookies stay as given.
  const Case cases[] = {
      {nullptr, true, "", "", "sid=5; k=v"},
      {"", true, "", "sid=5; k=v", "sid=5; k=v"},
      {"a=1", true, "\r\nCookie: a=1", "sid=5; k=v; a=1", "sid=5; k=v; a=1"},
      {"Cookie: a=1", true, "\r\nCookie: a=1", "sid=5; k=v; Cookie:a=1", "sid=5; k=v; Cookie:a=1"},
      {"a=1; sid=4", false, "\r\nCookie: a=1; sid=4", "a=1; sid=4", "sid=5; k=v"},
  };
  for (const Case& c : cases) {
    FakeWinInet local;
    local.rawHeaders = fake.rawHeaders;
    ScopedWinInetApi use(local);
    Text cookies = c.cookies != nullptr ? c.cookies : "";
    Text cookiesOut = "old", responseHeaders;
    InetRequestOptions options;
    if (c.cookies != nullptr) options.cookies = &cookies;
    options.cookiesOut = &cookiesOut;
    options.responseHeaders = &responseHeaders;
    options.autoMergeCookies = c.merge;
    InetRequest("http://h.example/p.jpg", options);
    SCOPED_TRACE(c.cookies != nullptr ? c.cookies : "(omitted)");
    // The no-cookies flag is set whenever a cookies variable is passed, even an empty one, so
    // WinInet's own cookie store is bypassed.
    EXPECT_EQ((local.requestFlags & kInternetFlagNoCookies) != 0, c.cookies != nullptr);
    const std::string tail = "Accept-Language: zh-cn" + std::string(c.cookieLine);
    EXPECT_EQ(local.sentHeaders.substr(local.sentHeaders.size() - tail.size()), tail);
    EXPECT_EQ(cookies, c.cookiesAfter);
    EXPECT_EQ(cookiesOut, c.cookiesOut);
    EXPECT_EQ(responseHeaders,
              "HTTP/1.1 200 OK\r\nSet-Cookie: sid=5; path=/\r\nSet-Cookie: k=v\r\n\r\n");
  }
}

TEST_F(InetRequestTest, HandlesThatDoNotOpenLeaveEverythingAsPassed) {
  struct Case {
    bool open, connect, request;
    std::vector<int> closed;  // 0 root, 1 connection
  };
  // A failure closes only the handles already opened, innermost first: nothing when open fails,
  // the root when connect fails, connection then root when the request fails.
  const Case cases[] = {
      {false, true, true, {}}, {true, false, true, {0}}, {true, true, false, {1, 0}}};
  for (const Case& c : cases) {
    FakeWinInet local;
    local.openFails = !c.open;
    local.connectFails = !c.connect;
    local.requestFails = !c.request;
    local.body = "never";
    ScopedWinInetApi use(local);
    // Every output variable is preset so the test can show that a failed open, connect or request
    // writes none of them back.
    Text cookies = "a=1", cookiesOut = "out", headers = "X-A: 1", responseHeaders = "resp";
    ByteArray bytes;
    InetRequestOptions options;
    options.method = 1;
    options.body = "b=2";
    options.cookies = &cookies;
    options.cookiesOut = &cookiesOut;
    options.extraHeaders = &headers;
    options.responseHeaders = &responseHeaders;
    options.bodyBytes = &bytes;
    EXPECT_TRUE(InetRequest("http://h.example/p", options).empty());
    EXPECT_EQ(cookies, "a=1");
    EXPECT_EQ(cookiesOut, "out");
    EXPECT_EQ(headers, "X-A: 1");
    EXPECT_EQ(responseHeaders, "resp");
    EXPECT_TRUE(bytes.empty());
    std::vector<InetHandle> closed;
    for (int which : c.closed) closed.push_back(which == 0 ? local.root() : local.connection());
    EXPECT_EQ(local.closed, closed);
  }
}

TEST_F(InetRequestTest, FailedSendGivesNoBytesButTheComposedBlock) {
  fake.sendFails = true;
  fake.body = "unreachable";
  // Unlike a failed handle, a failed send still writes the composed header block back, clears
  // cookiesOut and closes all three handles.
  Text headers, responseHeaders, cookiesOut = "old";
  InetRequestOptions options;
  options.extraHeaders = &headers;
  options.responseHeaders = &responseHeaders;
  options.cookiesOut = &cookiesOut;
  EXPECT_TRUE(InetRequest("http://h.example/p", options).empty());
  EXPECT_EQ(headers, "Accept: */*\r\nReferer: http://h.example/p\r\nAccept-Language: zh-cn");
  // The header query fails on a request never answered: the 5000 blanks stand.
  EXPECT_EQ(responseHeaders, std::string(5000, ' '));
  EXPECT_EQ(cookiesOut, "");
  EXPECT_EQ(fake.closed.size(), 3u);
}

TEST_F(InetRequestTest, ReadFailureKeepsTheBytesReadBefore) {
  fake.body = std::string(3000, 'x');
  // Reads of 1024 reach 2048 bytes; the next read would cross 2500 and fails, and the bytes
  // already read are returned. The header query still follows, before the three closes.
  fake.failReadAt = 2500;
  EXPECT_EQ(InetRequest("http://h.example/p").size(), 2048u);
  EXPECT_EQ(fake.calls[fake.calls.size() - 4], "HttpQueryInfoA");
}

TEST_F(InetRequestTest, HeadersTooLongForTheBufferLeaveTheBlanks) {
  // The X-Long line pushes the headers past the 5000-byte buffer, so the query fails and
  // cookiesOut is cleared even though a Set-Cookie line is present.
  fake.rawHeaders =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Long: " + std::string(5000, 'l') + "\r\n\r\n";
  Text responseHeaders, cookiesOut = "old";
  InetRequestOptions options;
  options.responseHeaders = &responseHeaders;
  options.cookiesOut = &cookiesOut;
  InetRequest("http://h.example/p", options);
  EXPECT_EQ(responseHeaders, std::string(5000, ' '));
  EXPECT_EQ(cookiesOut, "");

  // 4999 bytes and the terminator fit exactly.
  FakeWinInet fits;
  fits.rawHeaders = "HTTP/1.1 200 OK\r\n";
  // The status line is 17 bytes and "X: " plus the closing "\r\n\r\n" are 7 more, so 4999 - 17 - 7
  // = 4975 filler bytes bring the total to 4999.
  fits.rawHeaders += "X: " + std::string(4999 - fits.rawHeaders.size() - 7, 'f') + "\r\n\r\n";
  ASSERT_EQ(fits.rawHeaders.size(), 4999u);
  ScopedWinInetApi use(fits);
  // The same options, still pointing at responseHeaders, are reused under the new fake, so the
  // earlier blanks are overwritten by headers that now fit.
  InetRequest("http://h.example/p", options);
  EXPECT_EQ(responseHeaders, fits.rawHeaders);
}

}  // namespace
}  // namespace sellmeter
