// WebRequest through the real WinHTTP layer (and the charset step through the real stream
// layer) against loopback servers, under Windows or Wine.
#include <gtest/gtest.h>

#include <chrono>

#include "http/web_request.h"
#include "text/codepage.h"
#include "winsock_server.h"

namespace sellmeter {
namespace {

using testing::Reply;
using testing::WinsockServer;
using testing::WireReply;
using testing::WireRequest;

struct Outcome {
  Text page, status = "untouched", headers, location = "untouched", cookiesOut;
  ByteArray bytes;
};

Outcome Fetch(const std::string& url, WebRequestOptions o = {}) {
  Outcome out;
  o.status = &out.status;
  o.responseHeaders = &out.headers;
  o.location = &out.location;
  o.cookiesOut = &out.cookiesOut;
  o.responseBytes = &out.bytes;
  out.page = WebRequest(url, o);
  return out;
}

const Text k712 = "712 \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xCF\xEC\xD3\xA6!";
const Text k711 = "711 \xB7\xA2\xCB\xCD\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";

TEST(WinHttpLayer, TheQueryPostOnTheWire) {
  WinsockServer server([](const WireRequest&) {
    return Reply("200 OK", "Content-Type: text/html\r\n", "<html>report</html>");
  });
  ASSERT_TRUE(server.listening());
  WebRequestOptions o;
  o.method = 1;
  o.body = "nick=%D5%C5&B1=%B2%E9%D1%AF%D2%B5%BC%A8";
  Outcome out = Fetch(server.Url("/yeji/"), o);
  EXPECT_EQ(out.page, "<html>report</html>");
  EXPECT_EQ(out.status, "200 OK");
  EXPECT_EQ(out.headers,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 19\r\n\r\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  const WireRequest wire = server.Requests()[0];
  EXPECT_EQ(wire.requestLine, "POST /yeji/ HTTP/1.1");
  // The engine's lines in their order, then what WinHTTP adds itself.
  const std::vector<std::string> lines = {
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
      "Accept: text/html, application/xhtml+xml, */*",
      "Accept-Encoding: gbk, GB2312",
      "Accept-Language: zh-cn",
      "Content-Type: application/x-www-form-urlencoded",
      "Cache-Control: no-cache",
      "Host: 127.0.0.1:" + std::to_string(server.port()),
      "Content-Length: 39",
      "Connection: Keep-Alive",
  };
  EXPECT_EQ(wire.headerLines, lines);
  EXPECT_EQ(wire.body, o.body);
}

// With cookies omitted WinHTTP keeps none: a cookie the first response set is not sent back.
TEST(WinHttpLayer, NoCookieLineWhenCookiesAreOmitted) {
  WinsockServer server([](const WireRequest&) {
    return Reply("200 OK", "Set-Cookie: sid=5; path=/\r\n", "x");
  });
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(Fetch(server.Url("/a")).cookiesOut, "sid=5");
  Fetch(server.Url("/b"));
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_FALSE(server.Requests()[1].HasHeader("Cookie")) << server.Requests()[1].head;
}

TEST(WinHttpLayer, RedirectsFollowedOrNot) {
  WinsockServer server([](const WireRequest& request) {
    if (request.requestLine.rfind("GET /old", 0) == 0)
      return Reply("302 Found", "Location: /new\r\n", "moved");
    return Reply("200 OK", "", "arrived");
  });
  ASSERT_TRUE(server.listening());
  Outcome followed = Fetch(server.Url("/old"));
  EXPECT_EQ(followed.page, "arrived");
  EXPECT_EQ(followed.status, "200 OK");
  EXPECT_EQ(followed.location, "untouched");

  WebRequestOptions o;
  o.noRedirect = true;
  Outcome stopped = Fetch(server.Url("/old"), o);
  EXPECT_EQ(stopped.page, "moved");
  EXPECT_EQ(stopped.status, "302 Found");
  EXPECT_EQ(stopped.location, "/new");
}

TEST(WinHttpLayer, AnErrorStatusKeepsItsBody) {
  WinsockServer server([](const WireRequest&) {
    return Reply("404 Not Found", "", std::string("gone\0after", 10));
  });
  ASSERT_TRUE(server.listening());
  Outcome out = Fetch(server.Url("/missing?x=1"));
  EXPECT_EQ(out.status, "404 Not Found");
  EXPECT_EQ(out.page, "gone");
  EXPECT_EQ(out.bytes, ByteArray({'g', 'o', 'n', 'e', 0, 'a', 'f', 't', 'e', 'r'}));
  EXPECT_EQ(server.Requests().at(0).requestLine, "GET /missing?x=1 HTTP/1.1");
}

TEST(WinHttpLayer, ARefusedConnectionIs711) {
  const int port = testing::RefusedPort();
  Outcome out = Fetch("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(out.status, k711);
  EXPECT_EQ(out.page, "");
  EXPECT_EQ(out.location, "untouched");
}

// A server that takes the request and does not answer ends the call with 712 once the timeout
// has passed, not when the server gives up.
TEST(WinHttpLayer, AStalledServerIs712WithinTheTimeout) {
  WinsockServer server([](const WireRequest&) {
    WireReply reply;
    reply.stallMilliseconds = 8000;
    return reply;
  });
  ASSERT_TRUE(server.listening());
  WebRequestOptions o;
  o.timeoutSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  Outcome out = Fetch(server.Url("/"), o);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out.status, k712);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A page that declares another charset comes back as GBK text, decoded by whichever of the
// stream and its fallback the host offers; a name no one knows leaves the raw bytes.
TEST(WinHttpLayer, TheCharsetStepDecodesTheDeclaredCharset) {
  struct Case {
    const char* charset;
    std::string body;          // after the meta tag, in that charset
    std::u16string expected;   // what it reads as
  };
  const Case cases[] = {
      {"utf-8", "\xE5\xBC\xA0\xE4\xB8\x89", u"\u5F20\u4E09"},
      {"UTF-8", "\xE5\xBC\xA0", u"\u5F20"},
      {"big5", "\xB1\x69\xA4\x54", u"\u5F35\u4E09"},
      {"shift_jis", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {"euc-jp", "\xC6\xFC\xCB\xDC", u"\u65E5\u672C"},
      {"euc-kr", "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
      {"gb18030", "\xD5\xC5\xC8\xFD", u"\u5F20\u4E09"},
      {"windows-1251", "\xCF\xF3\xF2\xFC", u"\u041F\u0443\u0442\u044C"},
      {"iso-8859-2", "\xA3\xF3\x64\xBC", u"\u0141\u00F3d\u017A"},
      {"iso-8859-1", "caf\xE9", u"caf\u00E9"},
      {"koi8-r", "\xCD\xC9\xD2", u"\u043C\u0438\u0440"},
  };
  for (const Case& c : cases) {
    const std::string head = std::string("<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                             c.charset + "\">";
    WinsockServer server([&](const WireRequest&) { return Reply("200 OK", "", head + c.body); });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(Fetch(server.Url("/")).page, head + U16ToText(c.expected, kCpGbk)) << c.charset;
  }
}

// GBK pages, and pages in a charset no one knows, come back as the bytes that arrived.
TEST(WinHttpLayer, TheCharsetStepKeepsRawBytes) {
  for (const char* charset : {"gbk", "gb2312", "x-no-such-charset"}) {
    const std::string page = std::string("<meta charset=") + charset + ">\xD5\xC5\xE5\xBC\xA0";
    WinsockServer server([&](const WireRequest&) { return Reply("200 OK", "", page); });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(Fetch(server.Url("/")).page, page) << charset;
  }
}

}  // namespace
}  // namespace sellmeter
