// Header blocks through the WinHTTP layer as WinHttpAddRequestHeaders and WinHttpSendRequest
// take them, with every combination of modifiers. The blocks carry the cookie texts and
// whatever else a caller composed from a page; no line that reaches the wire may hold a line
// end or lack a proper name.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/linux/winhttp_linux.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> headers = {"User-Agent: agent", "Accept: */*"};
  while (input.remaining_bytes() > 0) {
    const auto modifiers = input.ConsumeIntegral<std::uint32_t>();
    const std::size_t units = input.ConsumeIntegralInRange<std::size_t>(0, 2048);
    std::u16string block;
    for (std::size_t i = 0; i < units && input.remaining_bytes() > 0; ++i)
      block += static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
    sellmeter::ApplyWinHttpHeaders(headers, block, modifiers);
  }
  for (const std::string& line : headers) {
    Check(line.find_first_of("\r\n") == std::string::npos);
    const std::size_t colon = line.find(':');
    Check(colon != std::string::npos);
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    Check(!name.empty() && name.find_first_of(" \t") == std::string::npos);
  }
  return 0;
}
