// InetRequest through the real WinInet layer against loopback servers, under Windows or Wine.
#include <gtest/gtest.h>

#include "download/inet_request.h"
#include "winsock_server.h"

namespace sellmeter {
namespace {

using testing::Reply;
using testing::WinsockServer;
using testing::WireRequest;

// Copies every byte, zeros included, so replies can be compared with string literals and printed
// when they differ.
std::string AsString(const ByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(WinInetLayer, ThePictureGetOnTheWire) {
  WinsockServer server([](const WireRequest&) {
    // The length 6 is passed explicitly because the body holds a zero byte; building the string
    // from the literal alone would stop at "\xFF\xD8".
    return Reply("200 OK", "Content-Type: image/jpeg\r\n", std::string("\xFF\xD8\0pic", 6));
  });
  ASSERT_TRUE(server.listening());
  const std::string url = server.Url("/p/1.jpg?s=60");
  EXPECT_EQ(AsString(InetRequest(url)), std::string("\xFF\xD8\0pic", 6));
  ASSERT_EQ(server.Requests().size(), 1u);
  const WireRequest wire = server.Requests()[0];
  EXPECT_EQ(wire.requestLine, "GET /p/1.jpg?s=60 HTTP/1.1");
  // The header lines the test expects, in the order the server recorded them; Referer is expected
  // to carry the requested URL itself.
  const std::vector<std::string> lines = {
      "Host: 127.0.0.1:" + std::to_string(server.port()),
      "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)",
      "Accept: */*",
      "Referer: " + url,
      "Accept-Language: zh-cn",
  };
  EXPECT_EQ(wire.headerLines, lines) << wire.head;
  EXPECT_EQ(wire.body, "");
}

// Cookies given (even empty) switch WinInet's own store off: a cookie the server set earlier
// in the process is not sent, and the response's cookie comes back merged.
TEST(WinInetLayer, GivenCookiesKeepWinInetsStoreOut) {
  WinsockServer server([](const WireRequest&) {
    return Reply("200 OK", "set-cookie: sid=5; path=/\r\n", "x");
  });
  ASSERT_TRUE(server.listening());
  InetRequest(server.Url("/first"));  // WinInet stores sid=5 for this host
  Text cookies, cookiesOut, headers;
  InetRequestOptions o;
  o.cookies = &cookies;
  o.cookiesOut = &cookiesOut;
  o.responseHeaders = &headers;
  // Cookies are given here as an empty text, which is enough to keep the sid=5 stored by the first
  // request off the wire.
  InetRequest(server.Url("/second"), o);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_FALSE(server.Requests()[1].HasHeader("Cookie")) << server.Requests()[1].head;
  EXPECT_EQ(cookiesOut, "sid=5");
  // The text passed in is updated as well: it starts empty and ends holding the response's cookie.
  EXPECT_EQ(cookies, "sid=5");
  // The server wrote the name as "set-cookie", yet the headers handed back are expected to spell
  // it "Set-Cookie".
  EXPECT_NE(headers.find("Set-Cookie: sid=5; path=/"), Text::npos) << headers;
}

TEST(WinInetLayer, RedirectsFollowedOrNotAndErrorBodies) {
  // Routes by request line: /old redirects to /new, /new answers 200, and every other path answers
  // 404 with a body.
  WinsockServer server([](const WireRequest& request) {
    if (request.requestLine.rfind("GET /old", 0) == 0)
      return Reply("302 Found", "Location: /new\r\n", "moved");
    if (request.requestLine.rfind("GET /new", 0) == 0) return Reply("200 OK", "", "arrived");
    return Reply("404 Not Found", "", "no such picture");
  });
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(AsString(InetRequest(server.Url("/old"))), "arrived");
  InetRequestOptions o;
  o.noRedirect = true;
  EXPECT_EQ(AsString(InetRequest(server.Url("/old"), o)), "moved");
  // A 404 still yields its body bytes, not an empty result.
  EXPECT_EQ(AsString(InetRequest(server.Url("/gone.jpg"))), "no such picture");
}

TEST(WinInetLayer, ARefusedConnectionGivesNoBytes) {
  // RefusedPort returns a loopback port that was bound and closed again, so connecting to it is
  // refused.
  const int port = testing::RefusedPort();
  InetRequestOptions o;
  EXPECT_TRUE(InetRequest("http://127.0.0.1:" + std::to_string(port) + "/p.jpg", o).empty());
}

}  // namespace
}  // namespace sellmeter
