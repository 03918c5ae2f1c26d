// Conversion throughput on synthetic 5 MB report pages: one mostly markup (ASCII with short
// GBK titles), one mostly Chinese text. Bytes processed are the GBK page's bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "text/codepage.h"
#include "platform/platform.h"

namespace sellmeter {
namespace {

// 5 MiB, that is 5,242,880 bytes; both pages are cut to about this size.
constexpr std::size_t kPageSize = 5 * 1024 * 1024;

// A random GB2312 hanzi: lead B0-D7, trail A1-FE (D7FA-D7FE are unassigned).
void AppendHanzi(Text& out, std::mt19937& rng, int count) {
  for (int i = 0; i < count; ++i) {
    // 0xB0 plus 0–39 gives leads B0 to D7. With lead D7 the trail takes 89 values, A1 to F9; for
    // example, rng()%40 = 39 gives lead D7 and a trail of at most A1 + 88 = F9.
    const int lead = 0xB0 + static_cast<int>(rng() % 40);
    const int trail = 0xA1 + static_cast<int>(rng() % (lead == 0xD7 ? 89 : 94));
    out.push_back(static_cast<char>(lead));
    out.push_back(static_cast<char>(trail));
  }
}

// About 5 KB of table markup per product with a 20-character title, as the report pages have.
Text MarkupPage() {
  // Fixed seeds (1 here, 2 for the hanzi page) make both pages identical on every run.
  std::mt19937 rng(1);
  Text page = "<html><head><meta charset=gbk><title>report</title></head><body><table>\r\n";
  int product = 0;
  while (page.size() < kPageSize) {
    // Each product adds one data row with a numbered picture URL, a random id and a 20-hanzi
    // title, then 40 spacer rows that keep the page mostly ASCII.
    page += "<tr class=\"row\"><td><img src=\"http://img.example.com/pic/" + std::to_string(product++) +
            ".jpg\" width=60 height=60></td>\r\n<td><a href=\"http://item.example.com/item.htm?id=" +
            std::to_string(rng()) + "\" target=\"_blank\">";
    AppendHanzi(page, rng, 20);
    page += "</a></td>\r\n<td>128.00</td><td>99.00</td><td>1234</td><td>567</td><td>122166.00</td></tr>\r\n";
    for (int filler = 0; filler < 40; ++filler)
      page += "<tr><td class=\"spacer\" style=\"height:1px;padding:0;border:0\">&nbsp;</td></tr>\r\n";
  }
  // Cuts the page to exactly kPageSize bytes, wherever the last row ends.
  page.resize(kPageSize);
  return page;
}

Text HanziPage() {
  std::mt19937 rng(2);
  Text page;
  while (page.size() < kPageSize) {
    AppendHanzi(page, rng, 60);
    page += "<br>\r\n";
  }
  page.resize(kPageSize - 2);  // never cut a character
  return page;
}

// Function-local statics build each page once, on first use, and every benchmark shares them.
// Argument 0 selects markup, and any other value selects hanzi.
const Text& Page(int which) {
  static const Text markup = MarkupPage();
  static const Text hanzi = HanziPage();
  return which == 0 ? markup : hanzi;
}

// Called after the timed loop. Throughput always counts the GBK page's size, even for benchmarks
// whose input is a converted form of it.
void Label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "markup" : "hanzi");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page(static_cast<int>(state.range(0))).size()));
}

void BM_TextToU16(benchmark::State& state) {
  const Text& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TextToU16(page));
  Label(state);
}

void BM_U16ToText(benchmark::State& state) {
  // The input is converted once, outside the loop, so only the reverse direction is timed.
  const std::u16string wide = TextToU16(Page(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(U16ToText(wide));
  Label(state);
}

void BM_GbkToWide(benchmark::State& state) {
  const Text& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GbkToWide(page));
  Label(state);
}

void BM_WideToGbk(benchmark::State& state) {
  const ByteArray wide = GbkToWide(Page(static_cast<int>(state.range(0))), true);
  for (auto _ : state) benchmark::DoNotOptimize(WideToGbk(wide));
  Label(state);
}

void BM_GbkToUtf8(benchmark::State& state) {
  const Text& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(page));
  Label(state);
}

// Argument 0 runs the markup page and argument 1 the hanzi page, each reported in milliseconds.
BENCHMARK(BM_TextToU16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_U16ToText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToWide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideToGbk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sellmeter

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  benchmark::Initialize(&argc, argv);
  // Google Benchmark consumes its own flags in Initialize; any argument left over ends the run
  // with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
