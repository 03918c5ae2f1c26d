// The Windows RegExp engines on the report patterns: VBScript.RegExp alone, the dialect engine
// on PCRE2 alone, the plain-backtracking step count the guard takes, and the guarded engine
// the program uses, interleaved round by round over the same UTF-16 subjects. A small harness:
// Google Benchmark is not part of the Windows build.
//
//   regexp_engines_bench [ROUNDS]      (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../extraction/report_pages.h"
#include "platform/platform.h"
#include "query/report_extraction.h"
#include "regex/com_api.h"
#include "regex/pcre2/pcre2_regexp.h"
#include "regex/regexp_engine.h"
#include "regex/win32/vbscript_regexp.h"
#include "text/codepage.h"

namespace {

using namespace sellmeter;

// Each subject's text is converted from GBK to UTF-16 once, and all engines share it.
struct Subject {
  std::string name;
  std::u16string text;
  bool slowForComponent;  // minutes in a plain backtracking engine: the component is not timed
};

// Pictures on one line whose cells never close.
std::string OneLineOpenCells(std::size_t bytes) {
  // Repeats the unit until the page reaches at least bytes, so it can run over by part of a unit.
  // It has no newline, so the whole page is one line.
  std::string page;
  while (page.size() < bytes) page += "<img src=\"p.jpg\" alt=\"x\"><td>cell <td>open ";
  return page;
}

// Times a single call of run and stores its result in count, so the count printed is the one from
// the last round.
double Milliseconds(const std::function<long()>& run, long& count) {
  const auto start = std::chrono::steady_clock::now();
  count = run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Returns -2 when no engine was created and -1 when Execute gives no list; otherwise it returns
// the match count. The flags are set again on each call, before the pattern.
long Execute(RegExpObject* regExp, const std::u16string& pattern, const std::u16string& subject) {
  if (regExp == nullptr) return -2;
  regExp->SetIgnoreCase(true);
  regExp->SetMultiline(true);
  regExp->SetGlobal(true);
  regExp->SetPattern(pattern);
  std::unique_ptr<RegExpMatchList> matches = regExp->Execute(subject);
  return matches ? matches->Count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  InstallPlatformLayer();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // COM is initialized once, before any engine is created, and uninitialized after the last
  // subject.
  Com().CoInitialize(nullptr);
  const std::u16string pattern = TextToU16(ProductRowPattern, kCpGbk);
  std::vector<Subject> subjects = {
      {"realistic 0.5 MB", TextToU16(bench::RealisticPage(500'000), kCpGbk), false},
      {"realistic 5 MB", TextToU16(bench::RealisticPage(5'000'000), kCpGbk), false},
      {"short_blocks 5 MB", TextToU16(bench::ShortBlocksPage(5'000'000), kCpGbk), false},
      {"open_cells 5 MB", TextToU16(bench::OpenCellsPage(5'000'000), kCpGbk), false},
      {"one-line open cells 1 KB", TextToU16(OneLineOpenCells(1'000), kCpGbk), false},
      {"one-line open cells 2 KB", TextToU16(OneLineOpenCells(2'000), kCpGbk), false},
      {"one-line open cells 81 KB", TextToU16(OneLineOpenCells(81'000), kCpGbk), true},
  };
  std::printf("%-28s %-10s %12s %12s %12s %8s\n", "subject", "engine", "median ms", "min ms", "max ms", "matches");
  for (const Subject& subject : subjects) {
    const char* names[] = {"vbscript", "dialect", "steps", "guarded"};
    std::vector<double> times[4];
    long counts[4] = {0, 0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
      // The four engines take turns within each round, so drift during the run falls on all of
      // them alike.
      for (int engine = 0; engine < 4; ++engine) {
        // For slow subjects the VBScript engine is skipped; its times stay empty and it is printed
        // as "not run".
        if (engine == 0 && subject.slowForComponent) continue;
        std::function<long()> run;
        // Each run creates a new engine, so the cost of creating it is part of the time.
        if (engine == 0) run = [&] { return Execute(CreateVbscriptRegExp().get(), pattern, subject.text); };
        if (engine == 1) run = [&] { return Execute(CreateDialectRegExp().get(), pattern, subject.text); };
        if (engine == 2)
          run = [&] {
            // The budget is 2,000,000 steps plus 4 per UTF-16 unit; a 1,000-unit subject gets
            // 2,004,000. The steps are reported in thousands, and no result becomes -1.
            auto steps = PlainBacktrackingSteps(pattern, true, true, true, subject.text,
                                                2'000'000 + 4 * subject.text.size());
            return steps ? static_cast<long>(*steps / 1000) : -1L;
          };
        if (engine == 3) run = [&] { return Execute(RegExps().CreateRegExp().get(), pattern, subject.text); };
        times[engine].push_back(Milliseconds(run, counts[engine]));
      }
    }
    for (int engine = 0; engine < 4; ++engine) {
      if (times[engine].empty()) {
        std::printf("%-28s %-10s %12s\n", subject.name.c_str(), names[engine], "not run");
        continue;
      }
      std::vector<double>& t = times[engine];
      // The median is the upper middle for an even number of rounds; front and back give the
      // minimum and maximum.
      std::sort(t.begin(), t.end());
      std::printf("%-28s %-10s %12.1f %12.1f %12.1f %8ld%s\n", subject.name.c_str(), names[engine],
                  t[t.size() / 2], t.front(), t.back(), counts[engine],
                  engine == 2 ? " (k steps; -1: past the budget)" : "");
    }
    // Flushes after each subject, so results appear while the longer subjects still run.
    std::fflush(stdout);
  }
  Com().CoUninitialize();
  return 0;
}
