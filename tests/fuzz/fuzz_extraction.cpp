// libFuzzer target: arbitrary bytes as a report page through the summary and the product
// rows, the way the query reads a page (GBK through the code-page layer, the regex engine).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "query/report_extraction.h"
#include "regex/regex_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sellmeter;
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  RegexObject summaryRegex;
  RegexObject rowRegex;
  if (auto summary = ExtractSummary(page, summaryRegex)) {
    if (summaryRegex.MatchCount() != 4) __builtin_trap();
  }
  const std::vector<ReportRow> rows = ExtractRows(page, rowRegex);
  if (static_cast<int>(rows.size()) != rowRegex.MatchCount()) __builtin_trap();
  return 0;
}
