// The cookie texts over arbitrary bytes: collecting Set-Cookie lines from a response header
// block, merging with the cookies sent, TextBetween over the block and composing the request
// header block from texts a page could have supplied. Each keeps the shape its callers rely on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/compose_headers.h"
#include "http/cookies.h"
#include "http/text_between.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  FuzzedDataProvider input(data, size);
  Text headers = input.ConsumeRandomLengthString(size);
  Text sent = input.ConsumeRandomLengthString(size);
  const Text left = input.ConsumeRandomLengthString(64);
  const Text right = input.ConsumeRandomLengthString(64);
  const long long start = input.ConsumeIntegralInRange<long long>(-4, 1 << 20);
  const bool ignoreCase = input.ConsumeBool();
  const int method = input.ConsumeIntegralInRange<int>(-2, 12);
  const Text extra = input.ConsumeRemainingBytesAsString();

  const Text original = headers;
  CookieText fresh = CollectSetCookies(headers);
  Check(headers.size() == original.size());  // only the letter case of "Set-Cookie" changes

  const Text between = TextBetween(headers, left, right, start, ignoreCase);
  Check(between.size() <= headers.size());

  const CookieText merged = MergeCookies(sent, fresh);
  Check(sent == merged);
  // No deleted item and no repeat; an empty item may stand anywhere, the last place included.
  const std::vector<std::string_view> items = SplitItems(merged, "; ");
  for (std::size_t i = 0; i < items.size(); ++i) {
    Check(!(items[i].size() >= 8 && items[i].substr(items[i].size() - 8) == "=deleted"));
    (void)CookieName(items[i]);
    for (std::size_t j = 0; j < i; ++j) Check(items[j] != items[i]);
  }

  const Text block = ComposeHeaders(extra, method, merged);
  Check(block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0);
  return 0;
}
