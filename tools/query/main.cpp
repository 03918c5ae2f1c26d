// sellmeter-query: the query of the window, run without one for one seller or several, printed
// as a table, as JSON or as CSV.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sellmeter_version.h"
#include "text/codepage.h"
#include "tools/query/console.h"
#include "tools/query/nickname_list.h"
#include "tools/query/query_output.h"
#include "tools/query/seller_query.h"
#include "platform/platform.h"

namespace {

using namespace sellmeter;

// The window's pause, kept between two sellers so that a run over many does not hammer the
// service.
constexpr auto kPauseBetweenSellers = std::chrono::milliseconds(500);

constexpr const char* kUsage =
    "usage: sellmeter-query [OPTION...] NICKNAME...\n"
    "       sellmeter-query [OPTION...] --from FILE [NICKNAME...]\n"
    "Runs the window's query for each seller and prints the report.\n"
    "  --json                one JSON object (several sellers: an array of one object each)\n"
    "  --csv                 CSV with a byte-order mark: the product rows of one seller, or the\n"
    "                        summary table of several\n"
    "  --summary             with --csv: one line per seller (nickname, figures, outcome)\n"
    "  --rows                with --csv: the product rows, led by the seller's nickname\n"
    "  --from FILE           nicknames one per line ('-' reads standard input); blank lines and\n"
    "                        lines starting with # are skipped\n"
    "  --output FILE         write the report to FILE instead of standard output\n"
    "  --service HOST[:PORT] the sales-statistics service to ask instead of the built-in one\n"
    "  --help, --version\n"
    "Exit status: 0 every query answered, 1 a request failed (its 7xx text on standard error)\n"
    "or the report could not be written, 2 a usage error.\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "sellmeter-query: %s\n%s", why.c_str(), kUsage);
  return 2;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host)
    if (c == '/' || c == '?' || c == '#' || c == '@' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

// A bar on stderr, redrawn in place, for terminals only.
class ProgressBar {
 public:
  ProgressBar() : enabled_(ErrorsGoToConsole()) {}
  ~ProgressBar() { Clear(); }
  void Show(int done, int total) {
    if (!enabled_ || total <= 0) return;
    constexpr int kWidth = 30;
    const int filled = done * kWidth / total;
    std::fprintf(stderr, "\rpictures [%s%s] %d/%d", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Clear() {
    if (enabled_ && drawn_) EraseConsoleLine();
    drawn_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

// --output: opened (not emptied) before the queries, so a path that cannot be written is a
// usage error at once; written when the report is complete. A file the run created is removed
// again when there is no report to write.
class OutputFile {
 public:
  bool Open(const std::string& path) {
    path_ = path;
    struct stat status;
    created_ = stat(path.c_str(), &status) != 0;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_BINARY, 0666);
    return fd_ >= 0;
  }
  ~OutputFile() {
    if (fd_ < 0) return;
    close(fd_);
    if (created_) unlink(path_.c_str());
  }
  bool Commit(std::string_view text) {
    struct stat status;
    bool ok = fstat(fd_, &status) == 0 && (!S_ISREG(status.st_mode) || ftruncate(fd_, 0) == 0);
    while (ok && !text.empty()) {
      const ssize_t n = write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) text.remove_prefix(static_cast<std::size_t>(n));
    }
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }

 private:
  std::string path_;
  bool created_ = false;
  int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  enum class Format { Table, Json, Csv } format = Format::Table;
  bool summary = false, rows = false, optionsEnded = false;
  std::vector<std::string> nicknames;
  std::optional<std::string> from, output;
  std::string service;
  PrepareConsoleOutput();
  // The arguments as UTF-8, from the wide command line where the system keeps one.
  std::vector<std::string> args;
  for (const std::u16string& arg : ConsoleArguments(argc, argv)) args.push_back(U16ToText(arg, kCpUtf8));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
    if (optionsEnded || (arg != "-h" && arg.substr(0, 2) != "--")) {
      nicknames.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("sellmeter-query %s\n", SELLMETER_VERSION);
      return 0;
    } else if (arg == "--json" || arg == "--csv") {
      const Format chosen = arg == "--json" ? Format::Json : Format::Csv;
      if (format != Format::Table && format != chosen) return Usage("--json and --csv exclude each other");
      format = chosen;
    } else if (arg == "--summary") {
      summary = true;
    } else if (arg == "--rows") {
      rows = true;
    } else if (arg == "--service") {
      const char* host = value();
      if (!host || !ValidHost(host)) return Usage("--service needs HOST[:PORT]");
      service = host;
    } else if (arg == "--from") {
      const char* path = value();
      if (!path || from) return Usage("--from needs one FILE");
      from = path;
    } else if (arg == "--output") {
      const char* path = value();
      if (!path || !*path || output) return Usage("--output needs one FILE");
      output = path;
    } else {
      return Usage("unknown option " + std::string(arg));
    }
  }
  if ((summary || rows) && format != Format::Csv) return Usage("--summary and --rows go with --csv");
  if (summary && rows) return Usage("--summary and --rows exclude each other");
  if (from) {
    std::string why;
    const auto listed = ReadNicknameFile(*from, why);
    if (!listed) return Usage(why);
    nicknames.insert(nicknames.end(), listed->begin(), listed->end());
  }
  if (nicknames.empty()) return Usage("no nickname");
  // A run over a list writes one document about every seller; a single nickname keeps the
  // shapes of one report.
  const bool several = nicknames.size() > 1 || from || summary || rows;

  OutputFile outputFile;
  if (output) {
    if (!outputFile.Open(*output)) return Usage("cannot write " + *output + ": " + std::strerror(errno));
  }

  const Text reportUrl = service.empty() ? Text() : "http://" + service + "/yeji/";
  ProgressBar bar;
  std::vector<SellerResult> sellers;
  bool anyFailed = false;
  for (std::size_t i = 0; i < nicknames.size(); ++i) {
    if (i) std::this_thread::sleep_for(kPauseBetweenSellers);
    SellerResult seller = QuerySeller(nicknames[i], reportUrl, [&](int done, int total) { bar.Show(done, total); });
    bar.Clear();
    const std::string who = several ? TerminalText(seller.nickname) + ": " : std::string();
    if (seller.failed) {
      anyFailed = true;
      if (several) {
        std::fprintf(stderr, "sellmeter-query: %s%s\n", who.c_str(), TerminalText(seller.status).c_str());
      } else {
        std::fprintf(stderr, "%s\n", TerminalText(seller.status).c_str());
      }
    } else if (seller.status.empty() || seller.status[0] != '2') {
      // An answer that is not a report (a 404 from another server, say) is still read like any
      // page, as the window does; the note tells a user why the result is empty.
      std::fprintf(stderr, "sellmeter-query: %sthe service answered \"%s\"\n", who.c_str(),
                   TerminalText(seller.status).c_str());
    }
    sellers.push_back(std::move(seller));
  }
  // One seller whose request failed has no report to write.
  if (!several && anyFailed) return 1;

  std::string text;
  switch (format) {
    case Format::Table:
      text = several ? FormatTable(sellers) : FormatTable(sellers[0].result);
      break;
    case Format::Json:
      text = several ? FormatJson(sellers) : FormatJson(sellers[0].result);
      break;
    case Format::Csv:
      text = !several ? FormatCsvRows(sellers[0].result) : rows ? FormatCsvRows(sellers) : FormatCsvSummary(sellers);
      break;
  }
  if (output) {
    if (!outputFile.Commit(text)) {
      std::fprintf(stderr, "sellmeter-query: cannot write %s\n", output->c_str());
      return 1;
    }
  } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "sellmeter-query: cannot write the report\n");
    return 1;
  }
  return anyFailed ? 1 : 0;
}
