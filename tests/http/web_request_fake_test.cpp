// WebRequest's call sequence, failure texts and out arguments over a scripted WinHTTP.
#include <gtest/gtest.h>

#include <set>

#include "http/ado_stream_api.h"
#include "http/web_request.h"
#include "text/codepage.h"
#include "winhttp_fake.h"

namespace sellmeter {
namespace {

using testing::CountingCom;
using testing::CountingPump;
using testing::FakeWinHttp;

// Gbk turns a UTF-16 literal into the GBK bytes WebRequest reports texts in; Utf8 re-encodes GBK
// bytes as UTF-8 so they compare with this file's UTF-8 literals.
Text Gbk(std::u16string_view text) { return U16ToText(text, kCpGbk); }
std::string Utf8(std::string_view gbk) { return U16ToText(TextToU16(gbk, kCpGbk), kCpUtf8); }

// The lines the query test expects at the head of the AddRequestHeaders text.
const std::string kDefaultLines =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n";

// A stream that records its calls and decodes nothing: ReadText gives `text`.
class FakeStream final : public AdoStream {
 public:
  // Holds a reference to the owning FakeStreams' log, so Create and the stream's own calls land in
  // one list in call order; a stream must not outlive that log.
  explicit FakeStream(std::vector<std::string>& calls, std::set<std::u16string> refused,
                      std::u16string text)
      : calls_(calls), refused_(std::move(refused)), text_(std::move(text)) {}
  bool SetType(int type) override { return Log("Type=" + std::to_string(type)); }
  bool SetMode(int mode) override { return Log("Mode=" + std::to_string(mode)); }
  bool Open() override { return Log("Open"); }
  // Logs the bytes as they are, NUL included, so an expectation can check that the whole body was
  // written.
  bool Write(ByteArray bytes) override {
    return Log("Write " + std::string(bytes.begin(), bytes.end()));
  }
  bool SetPosition(long long position) override {
    return Log("Position=" + std::to_string(position));
  }
  // Logged first, then refused for any name in the refused set, which lets a test reach a rejected
  // charset.
  bool SetCharset(std::u16string_view charset) override {
    Log("Charset=" + U16ToText(charset, kCpUtf8));
    return refused_.count(std::u16string(charset)) == 0;
  }
  // An empty `text` stands for a stream that cannot decode: ReadText fails.
  bool ReadText(std::u16string& text) override {
    text = text_;
    Log("ReadText");
    return !text_.empty();
  }
  bool Close() override { return Log("Close"); }

 private:
  // Every logged call succeeds; only SetCharset and ReadText can report failure.
  bool Log(const std::string& call) {
    calls_.push_back(call);
    return true;
  }
  std::vector<std::string>& calls_;
  std::set<std::u16string> refused_;
  std::u16string text_;
};

// With creatable false, CreateStream still logs Create but returns nullptr; text is what each
// stream made afterwards reads.
class FakeStreams final : public AdoStreamApi {
 public:
  std::vector<std::string> calls;
  std::set<std::u16string> refused;
  std::u16string text = u"\u5F20\u4E09";  // 张三
  bool creatable = true;
  std::unique_ptr<AdoStream> CreateStream() override {
    calls.push_back("Create");
    if (!creatable) return nullptr;
    return std::make_unique<FakeStream>(calls, refused, text);
  }
};

// Members are built in order, so each fake exists before the Scoped member that installs it, and
// the installs last for the whole test.
class WebRequestFake : public ::testing::Test {
 protected:
  FakeWinHttp fake;
  FakeStreams streams;
  CountingPump pump;
  CountingCom com;
  ScopedWinHttpApi scopedHttp{fake};
  ScopedAdoStreamApi scopedStreams{streams};
  ScopedMessagePump scopedPump{pump};
  ScopedComApi scopedCom{com};

  // Out variables that start with sentinels, so a test sees which ones were written.
  Text cookiesOut = "co-sentinel", responseHeaders = "rh-sentinel", location = "loc-sentinel",
       status = "st-sentinel";
  ByteArray responseBytes = {'s'};
  // Points every out argument at the fixture's sentinel fields.
  WebRequestOptions Outs() {
    WebRequestOptions o;
    o.cookiesOut = &cookiesOut;
    o.responseHeaders = &responseHeaders;
    o.location = &location;
    o.status = &status;
    o.responseBytes = &responseBytes;
    return o;
  }
  // status is left out because failure cases write their text there.
  void ExpectOutsUntouched() {
    EXPECT_EQ(cookiesOut, "co-sentinel");
    EXPECT_EQ(responseHeaders, "rh-sentinel");
    EXPECT_EQ(location, "loc-sentinel");
    EXPECT_EQ(responseBytes, ByteArray{'s'});
  }
};

// Method 1 with a body sends POST with a form Content-Type; the log pins the order from the
// platform check to the three CloseHandle calls, done in reverse order of opening.
TEST_F(WebRequestFake, TheQueryCallMakesExactlyTheseCalls) {
  WebRequestOptions o = Outs();
  o.method = 1;
  o.body = "nick=a&B1=%B2%E9";
  Text page = WebRequest("http://sales.example/yeji/", o);
  EXPECT_EQ(page, "hello");
  const std::string headers =
      kDefaultLines + "Content-Type: application/x-www-form-urlencoded\r\nCache-Control: no-cache\r\n";
  // The body length appears twice in SendRequest; QueryHeaders runs once without a buffer to learn
  // the size, then with a buffer sized as the block's UTF-16 units plus a terminator.
  const std::vector<std::string> expected = {
      "CheckPlatform",
      "CrackUrl(\"http://sales.example/yeji/\",26,0,lengths 4294967295 4294967295 0 0 4294967295 4294967295)",
      "Open(null,1,null,null,0)",
      "Connect(session,\"sales.example\",80,0)",
      "OpenRequest(connect,\"POST\",\"/yeji/\",null,null,null,0)",
      "SetTimeouts(request,30000,30000,30000,30000)",
      "SetOption(request,63,1,4)",
      "AddRequestHeaders(request,\"" + headers + "\"," + std::to_string(headers.size()) + "," +
          std::to_string(0x20000000u | 0x80000000u) + ")",
      "SendRequest(request,null,0,\"nick=a&B1=%B2%E9\",16,16,0)",
      "ReceiveResponse(request,null)",
      "QueryDataAvailable(request)",
      "ReadData(request,5)",
      "QueryDataAvailable(request)",
      "QueryHeaders(request,22,null,null,0,0)",
      "QueryHeaders(request,22,null,buffer," + std::to_string((fake.headerBlock.size() + 1) * 2) + ",0)",
      "CloseHandle(request)",
      "CloseHandle(connect)",
      "CloseHandle(session)",
  };
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(responseHeaders, fake.headerBlock);
  EXPECT_EQ(responseBytes, (ByteArray{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(cookiesOut, "");
  EXPECT_EQ(location, "loc-sentinel");  // no Location line
  // Three header lines, then the charset step, then the end.
  EXPECT_EQ(pump.dispatched, 3 + 1 + 1);
  EXPECT_EQ(com.initialized, 2);  // the call's RegexObject and the charset step
  EXPECT_EQ(com.uninitialized, 2);
}

// failing names the fake call to fail and occurrence which call of that name (1 for the first);
// closed is the last three logged calls; dispatches tells whether one message dispatch still
// happens.
struct FailureCase {
  const char* failing;
  int occurrence;
  std::u16string text;
  std::vector<std::string> closed;
  bool dispatches;
  bool withCredentials;
  bool cookiesGiven;
};

TEST_F(WebRequestFake, EachFailureHasItsTextClosesWhatWasOpenedAndKeepsTheOtherOuts) {
  // CloseHandle is logged three times in every case here, with null for a handle never opened, so
  // the last three calls show which handles existed.
  const std::vector<std::string> none = {"CloseHandle(null)", "CloseHandle(null)", "CloseHandle(null)"};
  const std::vector<std::string> session = {"CloseHandle(null)", "CloseHandle(null)", "CloseHandle(session)"};
  const std::vector<std::string> connect = {"CloseHandle(null)", "CloseHandle(connect)", "CloseHandle(session)"};
  const std::vector<std::string> all = {"CloseHandle(request)", "CloseHandle(connect)", "CloseHandle(session)"};
  // The text follows the step, not the option: with cookies given the first SetOption call sets
  // another option, yet its failure still gives 708. The platform check, credential and option
  // failures end without any dispatch.
  const FailureCase cases[] = {
      {"CheckPlatform", 1, u"700 当前系统不支持WinHttp服务!", none, false, false, false},
      {"CrackUrl", 1, u"701 解析URL地址失败!", none, true, false, false},
      {"Open", 1, u"702 创建WinHttp会话失败!", none, true, false, false},
      {"Connect", 1, u"703 创建WinHttp连接失败!", session, true, false, false},
      {"OpenRequest", 1, u"704 创建WinHttp请求失败!", connect, true, false, false},
      {"SetTimeouts", 1, u"705 设置超时时间失败!", all, true, false, false},
      {"SetCredentials", 1, u"707 设置代理凭证失败!", all, false, true, false},  // server's
      {"SetCredentials", 2, u"707 设置代理凭证失败!", all, false, true, false},  // proxy's
      {"SetOption", 1, u"708 禁止自动设置Cookies失败!", all, false, false, false},
      {"SetOption", 1, u"708 禁止自动设置Cookies失败!", all, false, false, true},
      {"SetOption", 2, u"709 重定向设置失败!", all, false, false, false},
      {"AddRequestHeaders", 1, u"710 设置协议头失败!", all, true, false, false},
      {"SendRequest", 1, u"711 发送请求失败!", all, true, false, false},
      {"ReceiveResponse", 1, u"712 服务器未响应!", all, true, false, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " #" + std::to_string(c.occurrence));
    // A fresh fake per case, so failOn and the call log start empty; the pump and COM counters
    // belong to the fixture and are reset by hand.
    FakeWinHttp local;
    local.failOn[c.failing] = c.occurrence;
    ScopedWinHttpApi scoped(local);
    pump.dispatched = 0;
    com.initialized = com.uninitialized = 0;
    WebRequestOptions o = Outs();
    // noRedirect adds the second SetOption call; without it the 709 case could not be reached.
    o.noRedirect = true;
    Text cookies = "k=v";
    if (c.cookiesGiven) o.cookies = &cookies;
    if (c.withCredentials) {
      o.user = "u";
      o.password = "p";
      o.proxy = "proxy:8080";
      o.proxyUser = "pu";
      o.proxyPassword = "pp";
    }
    EXPECT_EQ(WebRequest("http://h/x", o), "");
    EXPECT_EQ(status, Gbk(c.text));
    ExpectOutsUntouched();
    EXPECT_EQ(cookies, "k=v");
    std::vector<std::string> tail(local.calls.end() - 3, local.calls.end());
    EXPECT_EQ(tail, c.closed);
    EXPECT_EQ(pump.dispatched, c.dispatches ? 1 : 0);
    // One COM initialization, balanced by one uninitialization, on each failure path.
    EXPECT_EQ(com.initialized, 1);
    EXPECT_EQ(com.uninitialized, 1);
    // No case that fails before sending reaches SendRequest.
    EXPECT_TRUE(local.Calls("SendRequest").empty() || std::string(c.failing) == "SendRequest" ||
                std::string(c.failing) == "ReceiveResponse");
  }
}

// The fake gives first-, then sec, and fails on the second read; since the header query still
// works, the 200 status replaces the read failure text and the bytes read so far are kept.
TEST_F(WebRequestFake, ReadFailureIsOverwrittenByTheStatusWhenHeadersCanBeRead) {
  fake.bodyChunks = {"first-", "second"};
  fake.readFailsAt = 2;  // gives "sec" then fails
  WebRequestOptions o = Outs();
  EXPECT_EQ(WebRequest("http://h/", o), "first-sec");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(std::string(responseBytes.begin(), responseBytes.end()), "first-sec");
  EXPECT_TRUE(fake.Calls("QueryDataAvailable").size() == 2);  // the loop ends at the failure
}

// With the header query failing too, the read failure text stays and no out argument is written,
// responseBytes included.
TEST_F(WebRequestFake, ReadFailureStandsWhenHeadersCannotBeRead) {
  fake.readFailsAt = 1;
  fake.secondHeaderQueryFails = true;
  WebRequestOptions o = Outs();
  EXPECT_EQ(WebRequest("http://h/", o), "");
  EXPECT_EQ(status, Gbk(u"713 读取数据失败!"));
  ExpectOutsUntouched();
  EXPECT_EQ(pump.dispatched, 1);  // only the final one
}

// A failing second header query gives no text of its own, yet every handle is still closed,
// session last.
TEST_F(WebRequestFake, FailingHeaderQueryReturnsEmptyWithoutAFailureText) {
  fake.secondHeaderQueryFails = true;
  WebRequestOptions o = Outs();
  EXPECT_EQ(WebRequest("http://h/", o), "");
  EXPECT_EQ(status, "st-sentinel");
  ExpectOutsUntouched();
  EXPECT_EQ(fake.calls.back(), "CloseHandle(session)");
}

// The first QueryDataAvailable failing just ends the body: no failure text, and the status still
// comes from the headers.
TEST_F(WebRequestFake, QueryDataAvailableFailureEndsTheBodyQuietly) {
  fake.failOn["QueryDataAvailable"] = 1;
  WebRequestOptions o = Outs();
  EXPECT_EQ(WebRequest("http://h/", o), "");
  EXPECT_EQ(status, "200 OK");
  EXPECT_TRUE(responseBytes.empty());
}

struct TargetCase {
  std::string url;
  std::string proxy;
  int timeoutSeconds;
  std::string connect, openRequest, open, timeouts;
};

// Timeouts of 0 and -5 fall back to 30 seconds and 5 seconds give 5000 ms; 3,000,000 seconds are
// 3,000,000,000 ms, past the int range, so 2147483647 is sent. With a proxy, Open's access
// argument turns from 1 to 3, and an http URL gets the proxy as http=p:3128 while an https one
// gets it as given.
TEST_F(WebRequestFake, TargetProxyAndTimeouts) {
  const TargetCase cases[] = {
      {"http://h", "", 0, "Connect(session,\"h\",80,0)",
       "OpenRequest(connect,\"GET\",\"/\",null,null,null,0)", "Open(null,1,null,null,0)",
       "SetTimeouts(request,30000,30000,30000,30000)"},
      {"http://h:8080/p/q?x=1&y=2", "p:3128", -5, "Connect(session,\"h\",8080,0)",
       "OpenRequest(connect,\"GET\",\"/p/q?x=1&y=2\",null,null,null,0)",
       "Open(null,3,\"http=p:3128\",null,0)", "SetTimeouts(request,30000,30000,30000,30000)"},
      {"HTTPS://secure.example/s", "p:3128", 5, "Connect(session,\"secure.example\",443,0)",
       "OpenRequest(connect,\"GET\",\"/s\",null,null,null,8388608)", "Open(null,3,\"p:3128\",null,0)",
       "SetTimeouts(request,5000,5000,5000,5000)"},
      // The query survives an empty path; seconds past 32-bit milliseconds are held.
      {"http://h?q=1", "", 3000000, "Connect(session,\"h\",80,0)",
       "OpenRequest(connect,\"GET\",\"/?q=1\",null,null,null,0)", "Open(null,1,null,null,0)",
       "SetTimeouts(request,2147483647,2147483647,2147483647,2147483647)"},
      {"http://\xD5\xC5.example/\xC8\xFD", "", 1, "Connect(session,\"张.example\",80,0)",
       "OpenRequest(connect,\"GET\",\"/三\",null,null,null,0)", "Open(null,1,null,null,0)",
       "SetTimeouts(request,1000,1000,1000,1000)"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.url);
    FakeWinHttp local;
    ScopedWinHttpApi scoped(local);
    WebRequestOptions o;
    o.proxy = c.proxy;
    o.timeoutSeconds = c.timeoutSeconds;
    WebRequest(c.url, o);
    // The open parenthesis keeps OpenRequest entries out of the Open look-up; at(0) throws,
    // failing the test, if the call never happened.
    EXPECT_EQ(local.Calls("Open(").at(0), c.open);
    EXPECT_EQ(local.Calls("Connect(").at(0), c.connect);
    EXPECT_EQ(local.Calls("OpenRequest(").at(0), c.openRequest);
    EXPECT_EQ(local.Calls("SetTimeouts(").at(0), c.timeouts);
  }
}

// Method numbers outside the range, above and below, fall back to GET.
TEST_F(WebRequestFake, MethodsOutOfRangeSendGet) {
  for (int method : {8, -1}) {
    FakeWinHttp local;
    ScopedWinHttpApi scoped(local);
    WebRequestOptions o;
    o.method = method;
    WebRequest("http://h/", o);
    EXPECT_EQ(local.Calls("OpenRequest(").at(0), "OpenRequest(connect,\"GET\",\"/\",null,null,null,0)");
  }
}

// A pair is set only when both its parts are given: the first row has a user without a password
// and a proxy password without a user, and sets nothing. The second argument is 0 for the server
// pair and 1 for the proxy pair.
TEST_F(WebRequestFake, CredentialsOnlyInPairs) {
  struct Case {
    std::string user, password, proxyUser, proxyPassword;
    std::vector<std::string> expected;
  } cases[] = {
      {"u", "", "", "pp", {}},
      {"u", "p", "", "", {"SetCredentials(request,0,1,\"u\",\"p\",null)"}},
      {"", "", "pu", "pp", {"SetCredentials(request,1,1,\"pu\",\"pp\",null)"}},
      {"u", "p", "pu", "pp",
       {"SetCredentials(request,0,1,\"u\",\"p\",null)", "SetCredentials(request,1,1,\"pu\",\"pp\",null)"}},
  };
  for (const Case& c : cases) {
    FakeWinHttp local;
    ScopedWinHttpApi scoped(local);
    WebRequestOptions o;
    o.user = c.user;
    o.password = c.password;
    o.proxyUser = c.proxyUser;
    o.proxyPassword = c.proxyPassword;
    WebRequest("http://h/", o);
    EXPECT_EQ(local.Calls("SetCredentials"), c.expected);
  }
}

TEST_F(WebRequestFake, CookieOptionsHeaderLineAndMerging) {
  // Set-Cookie comes in two letter cases and Location twice: the last Location wins, and the
  // response headers come back with Set-Cookie respelled while other lines keep their case.
  fake.headerBlock =
      "HTTP/1.1 302 Found\r\nset-cookie: a=2; path=/\r\nSET-COOKIE: c=3\r\n"
      "Location: /first\r\nlocation: /second\r\n\r\n";
  // Omitted: cookie handling off, no merging.
  {
    FakeWinHttp local;
    local.headerBlock = fake.headerBlock;
    ScopedWinHttpApi scoped(local);
    WebRequestOptions o = Outs();
    WebRequest("http://h/", o);
    // Without a cookies variable only one SetOption call is made, and cookiesOut still gets the
    // response's cookies.
    EXPECT_EQ(local.Calls("SetOption"), std::vector<std::string>{"SetOption(request,63,1,4)"});
    EXPECT_EQ(cookiesOut, "a=2; c=3");
    EXPECT_EQ(location, "/second");
    EXPECT_EQ(responseHeaders,
              "HTTP/1.1 302 Found\r\nSet-Cookie: a=2; path=/\r\nSet-Cookie: c=3\r\n"
              "Location: /first\r\nlocation: /second\r\n\r\n");
  }
  // Given empty: option 79, no Cookie line, merged into the caller's variable.
  {
    FakeWinHttp local;
    local.headerBlock = fake.headerBlock;
    ScopedWinHttpApi scoped(local);
    Text cookies;
    WebRequestOptions o = Outs();
    o.cookies = &cookies;
    o.noRedirect = true;
    WebRequest("http://h/", o);
    // An empty cookies variable puts option 79 ahead; noRedirect adds the second call with value
    // 2.
    EXPECT_EQ(local.Calls("SetOption"),
              (std::vector<std::string>{"SetOption(request,79,1,4)", "SetOption(request,63,2,4)"}));
    EXPECT_EQ(local.Calls("AddRequestHeaders").at(0).find("Cookie: "), std::string::npos);
    EXPECT_EQ(cookies, "a=2; c=3");
    EXPECT_EQ(cookiesOut, "a=2; c=3");
  }
  // Given: sent as a line and merged; without autoMergeCookies left alone.
  for (bool merge : {true, false}) {
    FakeWinHttp local;
    local.headerBlock = fake.headerBlock;
    ScopedWinHttpApi scoped(local);
    Text cookies = "a=1; b=1";
    WebRequestOptions o = Outs();
    o.cookies = &cookies;
    o.autoMergeCookies = merge;
    WebRequest("http://h/", o);
    EXPECT_NE(local.Calls("AddRequestHeaders").at(0).find("Cookie: a=1; b=1\r\n"), std::string::npos);
    // Merging puts the response's cookies first, a=2 and c=3, then keeps the sent ones they do not
    // replace, b=1; without merging the caller's text stays and cookiesOut holds only the
    // response's cookies.
    EXPECT_EQ(cookies, merge ? "a=2; c=3; b=1" : "a=1; b=1");
    EXPECT_EQ(cookiesOut, merge ? "a=2; c=3; b=1" : "a=2; c=3");
  }
}

TEST_F(WebRequestFake, StatusLineAndZeroBytes) {
  fake.headerBlock = "HTTP/1.1 404 Not Found\r\n\r\n";
  fake.bodyChunks = {std::string("ab\0cd", 5)};
  WebRequestOptions o = Outs();
  // The page text stops at the NUL while responseBytes keeps all five bytes; status is the status
  // line after its protocol word.
  EXPECT_EQ(WebRequest("http://h/", o), "ab");
  EXPECT_EQ(status, "404 Not Found");
  EXPECT_EQ(responseBytes.size(), 5u);

  FakeWinHttp shortBlock;
  shortBlock.headerBlock = "HTTP/1.1";  // no line end after position 10
  ScopedWinHttpApi scoped(shortBlock);
  // o still points at the fixture's status, so the empty status is this call's.
  WebRequest("http://h/", o);
  EXPECT_EQ(status, "");
}

// The layer's figures are not trusted: an endless body announced as 4 GiB ends at the body
// bound, read in pieces of at most 1 MiB; a header block or line past its bound ends the
// request as a failed header query does.
TEST_F(WebRequestFake, BoundsHoldWhateverTheLayerReports) {
  // 64 MiB read in pieces of 1048576 bytes makes 64 ReadData calls.
  fake.endlessAnnounced = 0xFFFFFFFF;
  WebRequestOptions o = Outs();
  const Text page = WebRequest("http://h/", o);
  EXPECT_EQ(page.size(), std::size_t{64} << 20);
  for (const std::string& read : fake.Calls("ReadData"))
    EXPECT_EQ(read, "ReadData(request,1048576)");

  // The first part wrote the outs, so each later part starts them over.
  const auto resetOuts = [this] {
    cookiesOut = "co-sentinel";
    responseHeaders = "rh-sentinel";
    location = "loc-sentinel";
    responseBytes = ByteArray{'s'};
  };
  // A reported header size near the signed 32-bit limit, and one just past 2 MiB, both end the
  // request before any out is written.
  for (const std::uint32_t reported : {0x7FFFFFF0u, (2u << 20) + 2}) {
    resetOuts();
    FakeWinHttp big;
    big.headerSizeReported = reported;
    ScopedWinHttpApi use(big);
    WebRequestOptions outs = Outs();
    EXPECT_EQ(WebRequest("http://h/", outs), "");  // as when the header query fails
    ExpectOutsUntouched();
  }

  resetOuts();
  FakeWinHttp longLine;
  // One Set-Cookie value of 102,400 bytes trips the line bound on its own.
  longLine.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: a=" + std::string(100u << 10, 'v') + "\r\n\r\n";
  ScopedWinHttpApi use(longLine);
  WebRequestOptions outs = Outs();
  EXPECT_EQ(WebRequest("http://h/", outs), "");
  ExpectOutsUntouched();
}

TEST_F(WebRequestFake, CharsetStepDecodesThroughTheStream) {
  const std::string head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
  // The meta names utf-8 in the first chunk; the second begins with a NUL, and the stream still
  // gets every byte.
  fake.bodyChunks = {head + "utf-8\">", std::string("\0tail", 5)};
  WebRequestOptions o = Outs();
  // The stream's decoded text comes back as GBK; Utf8 turns it back for the comparison.
  EXPECT_EQ(Utf8(WebRequest("http://h/", o)), "张三");
  // Write the whole body as binary, rewind, switch to text with the page's charset, read, close.
  const std::vector<std::string> expected = {
      "Create", "Type=1", "Mode=3", "Open",
      "Write " + head + "utf-8\">" + std::string("\0tail", 5),
      "Position=0", "Type=2", "Charset=utf-8", "ReadText", "Close"};
  EXPECT_EQ(streams.calls, expected);
}

TEST_F(WebRequestFake, CharsetCases) {
  struct Case {
    const char* name;
    std::string page;
    bool decoded;
  } cases[] = {
      {"gbk is raw", "<meta charset=gbk>", false},
      {"gb2312 is raw", "<meta charset=\"gb2312\">", false},
      {"GBK in capitals goes through the stream", "<META CHARSET=GBK>", true},
      {"meta past 1024 bytes is not seen", std::string(1020, ' ') + "<meta charset=utf-8>", false},
      {"no meta at all", "<html>plain</html>", false},
      {"refused name keeps the raw text", "<meta charset=nonsense>", false},
  };
  // Only lowercase gbk and gb2312 skip the stream, so GBK in capitals is decoded. The meta in the
  // fourth row starts at byte 1020 and so reaches past the first 1024 bytes, and the header's
  // utf-8 charset plays no part.
  streams.refused = {u"nonsense"};
  for (const Case& c : cases) {
    FakeWinHttp local;
    local.bodyChunks = {c.page};
    local.headerBlock = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    ScopedWinHttpApi scoped(local);
    EXPECT_EQ(WebRequest("http://h/"), c.decoded ? Gbk(u"张三") : c.page) << c.name;
  }
  // A stream that cannot be created, or fails to read, leaves the page as it came.
  for (bool creatable : {false, true}) {
    streams.creatable = creatable;
    streams.text.clear();
    FakeWinHttp local;
    local.bodyChunks = {"<meta charset=utf-8>"};
    ScopedWinHttpApi scoped(local);
    EXPECT_EQ(WebRequest("http://h/"), "<meta charset=utf-8>") << creatable;
  }
}

// A message dispatched during a request may start another one; each keeps its own state.
TEST_F(WebRequestFake, ReentrantCallsDoNotDisturbEachOther) {
  // During its first dispatch the pump runs a whole inner request over its own fake; depth keeps
  // that request's own dispatches from nesting again.
  class ReentrantPump final : public MessagePump {
   public:
    int depth = 0;
    Text innerStatus, innerPage;
    void DispatchPending() override {
      if (depth++ > 0) return;
      FakeWinHttp inner;
      inner.bodyChunks = {"inner"};
      ScopedWinHttpApi scoped(inner);
      WebRequestOptions o;
      o.status = &innerStatus;
      innerPage = WebRequest("http://inner/", o);
    }
  } reentrant;
  ScopedMessagePump scoped(reentrant);
  fake.bodyChunks = {"outer"};
  WebRequestOptions o = Outs();
  // Both calls end with their own page and status, so neither used the other's handles or outs.
  EXPECT_EQ(WebRequest("http://outer/", o), "outer");
  EXPECT_EQ(reentrant.innerPage, "inner");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(reentrant.innerStatus, "200 OK");
}

}  // namespace
}  // namespace sellmeter
