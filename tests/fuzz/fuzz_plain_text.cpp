// Arbitrary bytes as an extracted title: the plain text is UTF-8, holds no control character,
// no blank at either end and no two blanks in a row, and a second pass over text without
// markup characters changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "query/plain_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string plain = sellmeter::PlainText(input);
  if (sellmeter::ValidUtf8(plain) != plain) std::abort();
  if (!plain.empty() && (plain.front() == ' ' || plain.back() == ' ')) std::abort();
  if (plain.find("  ") != std::string::npos) std::abort();
  for (char c : plain)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  if (plain.size() > 3 * size) std::abort();
  if (plain.find_first_of("<&") == std::string::npos && sellmeter::PlainText(plain) != plain) std::abort();
  const std::string valid = sellmeter::ValidUtf8(input);
  if (sellmeter::ValidUtf8(valid) != valid) std::abort();
  return 0;
}
