// Response header bytes as the Linux request layers take them in: libcurl's lines into a
// header block, header look-ups, the cookie store reading Set-Cookie lines and answering with
// Cookie lines, and the WinInet layer turning a header block into wire lines. Nothing read may
// put a line end or control byte where the next request would carry it, and the cookie store
// stays within its bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/linux/linux_wininet.h"
#include "http/linux/cookie_jar.h"
#include "http/linux/curl_transport.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// A bare CR inside a line is the server's byte, kept as libcurl keeps it; lines end at LF.
bool HasLineEnd(std::string_view text) { return text.find('\n') != std::string_view::npos; }

bool HasControlBytes(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  FuzzedDataProvider input(data, size);
  const std::string url = input.ConsumeRandomLengthString(256);
  const std::string name = input.ConsumeRandomLengthString(32);
  const std::size_t maxBytes = input.ConsumeIntegralInRange<std::size_t>(0, 1 << 16);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  curl::HeaderBlockReader reader;
  std::size_t at = 0, taken = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    if (!reader.Add(std::string_view(bytes).substr(at, end - at), maxBytes)) break;
    taken += end - at;
    at = end;
  }
  Check(reader.overflow == (at < bytes.size()));
  Check(taken <= maxBytes);
  Check(reader.block.empty() || reader.block.ends_with("\r\n"));
  for (const std::string& value : curl::HeaderValues(reader.block, name)) Check(!HasLineEnd(value));

  curl::CookieLimits limits;
  limits.perHostCount = 4;
  limits.perHostBytes = 256;
  limits.totalCount = 8;
  limits.totalBytes = 512;
  curl::CookieJar jar(limits);
  jar.TakeFrom(url, reader.block);
  jar.TakeFrom("http://a.example/p/q", bytes);
  jar.Set(url, bytes);
  Check(jar.Count() <= limits.totalCount && jar.Bytes() <= limits.totalBytes);
  for (const std::string& to : {url, std::string("https://a.example/p/q"), std::string("http://b.a.example/")}) {
    const std::string line = jar.CookiesFor(to);
    Check(!HasControlBytes(line));
    Check(line.size() <= limits.totalBytes + 3 * limits.totalCount);
  }

  for (const std::string& line : InetHeaderLines(bytes)) {
    Check(!HasControlBytes(line));
    Check(line.find(':') != std::string::npos && line.front() != ':');
  }
  return 0;
}
