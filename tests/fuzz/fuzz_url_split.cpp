// libFuzzer target: arbitrary bytes as a picture URL through HostFromUrl, PortFromUrl and
// PathFromUrl. Inputs run to hundreds of kilobytes and the test's timeout is short: the
// searches must stay linear in the URL's length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "download/url_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const Text host = HostFromUrl(url);
  const Text withPort = HostFromUrl(url, true);
  const Text path = PathFromUrl(url);
  PortFromUrl(url);
  // The shapes every result keeps: the port-less host a prefix of the other, a path that
  // starts with "/" and is "/" or the URL's own tail.
  if (withPort.compare(0, host.size(), host) != 0) __builtin_trap();
  if (path.empty() || path[0] != '/') __builtin_trap();
  if (path != "/" && (path.size() > url.size() || url.substr(url.size() - path.size()) != path))
    __builtin_trap();
  return 0;
}
