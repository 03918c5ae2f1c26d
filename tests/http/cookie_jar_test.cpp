// The bounded cookie store of the Linux request layers.
#include <gtest/gtest.h>

#include <string>

#include "http/linux/cookie_jar.h"

namespace sellmeter::curl {
namespace {

// A fixed clock for the jars below, so the past Expires dates stay past, the far one stays ahead,
// and Max-Age counts from the same instant whatever day the tests run.
std::time_t FixedNow() { return 1700000000; }  // 2023-11-14

// Each row sets one Set-Cookie value from one URL, checks whether Set kept it, then checks the
// value CookiesFor gives another URL; an empty expectation means nothing is sent.
TEST(CookieJar, SetCookieLinesAreReadAsBrowsersReadThem) {
  struct Case {
    const char* setUrl;
    const char* setCookie;
    bool taken;
    const char* askUrl;
    const char* sent;
  };
  // Rows to note: a Domain must be the setting host or a suffix of it at a dot, so xa.h.example is
  // refused from a.h.example, and the single label example is refused though the host ends in it.
  // Secure is refused from http and, once kept from https, goes only to https. A CR in the value
  // is refused, Max-Age wins over a past Expires, and the host matches without user info or port.
  const Case cases[] = {
      {"http://h.example/a/b", "k=v", true, "http://h.example/a/c", "k=v"},
      {"http://h.example/a/b", "k=v", true, "http://h.example/other", ""},  // default path /a
      {"http://h.example/a/b", " k = v ; Path=/", true, "http://h.example/x", "k=v"},
      {"http://h.example/", "k=v; path=/p", true, "http://h.example/p/q?x", "k=v"},
      {"http://h.example/", "k=v; path=/p", true, "http://h.example/pq", ""},
      {"http://h.example/", "k=v", true, "http://other.example/", ""},
      {"http://h.example/", "k=v", true, "http://sub.h.example/", ""},  // host-only
      {"http://a.h.example/", "k=v; Domain=.h.example", true, "http://b.h.example/", "k=v"},
      {"http://a.h.example/", "k=v; domain=H.EXAMPLE", true, "http://h.example/", "k=v"},
      {"http://a.h.example/", "k=v; Domain=other.example", false, "http://other.example/", ""},
      {"http://a.h.example/", "k=v; Domain=example", false, "http://example/", ""},
      {"http://a.h.example/", "k=v; Domain=xa.h.example", false, "http://xa.h.example/", ""},
      {"http://127.0.0.1:8/", "k=v; Domain=0.0.1", false, "http://127.0.0.1/", ""},
      {"http://localhost/", "k=v; Domain=localhost", true, "http://localhost:9/", "k=v"},
      {"http://h.example/", "k=v; Secure", false, "https://h.example/", ""},
      {"https://h.example/", "k=v; Secure", true, "http://h.example/", ""},
      {"https://h.example/", "k=v; Secure", true, "https://h.example/", "k=v"},
      {"http://h.example/", "novalue", false, "http://h.example/", ""},
      {"http://h.example/", "=v", false, "http://h.example/", ""},
      {"http://h.example/", "k=", true, "http://h.example/", "k="},
      {"http://h.example/", "k=a\rInjected: 1", false, "http://h.example/", ""},
      {"http://h.example/", "k=v; Max-Age=60", true, "http://h.example/", "k=v"},
      {"http://h.example/", "k=v; Max-Age=0", true, "http://h.example/", ""},
      {"http://h.example/", "k=v; Max-Age=-1", true, "http://h.example/", ""},
      {"http://h.example/", "k=v; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true,
       "http://h.example/", ""},
      {"http://h.example/", "k=v; Expires=Wed, 21 Oct 2037 07:28:00 GMT", true,
       "http://h.example/", "k=v"},
      {"http://h.example/", "k=v; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true,
       "http://h.example/", "k=v"},
      {"ftp://h.example/", "k=v", false, "http://h.example/", ""},
      {"http://u:p@[::1]:80/", "k=v", true, "http://[::1]/", "k=v"},
  };
  // A fresh jar per row, so no row sees another's cookies.
  for (const Case& c : cases) {
    CookieJar jar;
    jar.SetClockForTesting(&FixedNow);
    EXPECT_EQ(jar.Set(c.setUrl, c.setCookie), c.taken) << c.setUrl << " " << c.setCookie;
    EXPECT_EQ(jar.CookiesFor(c.askUrl), c.sent) << c.setUrl << " " << c.setCookie;
  }
}

// Only lines named Set-Cookie, in any letter case, are read; X-Set-Cookie is not. a gets the
// default path /d from /d/x, so the order by path length is c (/d/x), a (/d), b (/).
TEST(CookieJar, ResponsesReplaceDeleteAndOrderCookies) {
  CookieJar jar;
  jar.SetClockForTesting(&FixedNow);
  jar.TakeFrom("http://h.example/d/x",
               "HTTP/1.1 200 OK\r\nset-cookie: a=1\r\nX-Set-Cookie: no=1\r\n"
               "Set-Cookie: b=2; Path=/\r\nSET-COOKIE: c=3; Path=/d/x\r\n\r\n");
  EXPECT_EQ(jar.CookiesFor("http://h.example/d/x"), "c=3; a=1; b=2");  // longer paths first
  EXPECT_TRUE(jar.Set("http://h.example/", "b=20; Path=/"));
  EXPECT_EQ(jar.CookiesFor("http://h.example/d/x"), "c=3; a=1; b=20");
  // A deletion must name the stored cookie's path: a was stored under /d.
  EXPECT_TRUE(jar.Set("http://h.example/", "a=gone; Path=/d; Max-Age=0"));
  EXPECT_TRUE(jar.Set("http://h.example/", "b=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
  EXPECT_EQ(jar.CookiesFor("http://h.example/d/x"), "c=3");
  EXPECT_EQ(jar.Count(), 1u);
  // Bytes counts name plus value: c and 3 give 2.
  EXPECT_EQ(jar.Bytes(), 2u);
}

TEST(CookieJar, BoundsDropTheLeastRecentlySetFirst) {
  CookieLimits limits;
  limits.cookieBytes = 100;
  limits.perHostCount = 3;
  limits.perHostBytes = 200;
  limits.totalCount = 5;
  limits.totalBytes = 300;
  CookieJar jar(limits);

  // Name and value are 3 + 98 = 101 bytes, past cookieBytes 100, so Set refuses it.
  EXPECT_FALSE(jar.Set("http://a.example/", "big=" + std::string(98, 'x')));
  // The repeated k1 replaces the old one and counts as set anew, so k4, the fourth name on a host
  // limited to 3, drops k2, the least recently set.
  for (const char* item : {"k1=1", "k2=2", "k3=3", "k1=again", "k4=4"}) jar.Set("http://a.example/", item);
  EXPECT_EQ(jar.CookiesFor("http://a.example/"), "k3=3; k1=again; k4=4");  // count per host

  // Each f cookie is 2 + 88 = 90 bytes. f1 and f2 push out k3 and k1 by count; f3 pushes out k4,
  // then f1 + f2 + f3 = 270 is past 200, so f1 goes and 180 remain.
  const std::string ninety(88, 'y');
  for (const char* name : {"f1=", "f2=", "f3="}) jar.Set("http://a.example/", name + ninety);
  EXPECT_EQ(jar.CookiesFor("http://a.example/"), "f2=" + ninety + "; f3=" + ninety);  // bytes per host

  jar.Set("http://b.example/", "b1=" + ninety);
  jar.Set("http://b.example/", "b2=1");
  jar.Set("http://c.example/", "c1=" + ninety);  // past 300 bytes in all: f2 goes
  EXPECT_EQ(jar.CookiesFor("http://a.example/"), "f3=" + ninety);
  jar.Set("http://c.example/", "c2=1");
  jar.Set("http://c.example/", "c3=1");  // past 5 cookies in all: f3 goes
  EXPECT_EQ(jar.CookiesFor("http://a.example/"), "");
  jar.Set("http://d.example/", "d1=1");  // then b1
  EXPECT_EQ(jar.CookiesFor("http://b.example/"), "b2=1");
  EXPECT_EQ(jar.CookiesFor("http://c.example/"), "c1=" + ninety + "; c2=1; c3=1");
  EXPECT_EQ(jar.CookiesFor("http://d.example/"), "d1=1");
  EXPECT_EQ(jar.Count(), 5u);
  // Left are b2, c1, c2, c3 and d1: 3 + 90 + 3 + 3 + 3 = 102 bytes.
  EXPECT_EQ(jar.Bytes(), 102u);
}

}  // namespace
}  // namespace sellmeter::curl
