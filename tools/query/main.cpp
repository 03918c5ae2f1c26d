// sellmeter-query NICKNAME [--json] [--service HOST[:PORT]]: the query of the window, run
// without one, printed as a table or as one JSON object.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "query/run_query.h"
#include "text/codepage.h"
#include "tools/query/console.h"
#include "tools/query/console_window.h"
#include "tools/query/query_output.h"
#include "platform/platform.h"

namespace {

using namespace sellmeter;

// With why null only the usage line is printed. --help uses this and returns 0 itself; every error
// path returns the 2.
int Usage(const char* why) {
  if (why) std::fprintf(stderr, "sellmeter-query: %s\n", why);
  std::fprintf(stderr, "usage: sellmeter-query NICKNAME [--json] [--service HOST[:PORT]]\n");
  return 2;
}

// Rejects whatever would change the shape of the URL built from the host: a slash, query or
// fragment mark, an @, spaces, controls and anything outside ASCII. A colon with a port passes.
bool ValidHost(std::u16string_view host) {
  if (host.empty()) return false;
  for (char16_t c : host)
    if (c == u'/' || c == u'?' || c == u'#' || c == u'@' || c <= u' ' || c >= 0x7F) return false;
  return true;
}

// A bar on stderr, redrawn in place, for terminals only.
class ProgressBar {
 public:
  // This is decided once. When stderr is not a terminal, nothing is ever drawn or erased.
  ProgressBar() : enabled_(ErrorsGoToConsole()) {}
  // The line is erased only if a bar was drawn, so whatever follows on stderr starts on a clean
  // line.
  ~ProgressBar() {
    if (enabled_ && drawn_) EraseConsoleLine();
  }
  // filled is done * 30 / total, so 7 of 10 draws 21 '#' and 9 '.'. The leading carriage return
  // draws each bar over the last one.
  void Show(int done, int total) {
    if (!enabled_ || total <= 0) return;
    constexpr int kWidth = 30;
    const int filled = done * kWidth / total;
    std::fprintf(stderr, "\rpictures [%s%s] %d/%d", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total);
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  PrepareConsoleOutput();
  std::optional<std::u16string> nickname;
  bool json = false;
  std::string service;
  const std::vector<std::u16string> args = ConsoleArguments(argc, argv);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string_view arg = args[i];
    if (arg == u"--json") {
      json = true;
    } else if (arg == u"--service") {
      if (i + 1 >= args.size()) return Usage("--service needs HOST[:PORT]");
      if (!ValidHost(args[++i])) return Usage("--service needs HOST[:PORT]");
      service = U16ToText(args[i], kCpUtf8);
    } else if (arg == u"--help" || arg == u"-h") {
      Usage(nullptr);
      return 0;
    } else if (arg.size() > 2 && arg.substr(0, 2) == u"--") {
      return Usage("unknown option");
    } else if (!nickname) {
      nickname = std::u16string(arg);
    } else {
      return Usage("one nickname only");
    }
  }
  if (!nickname) return Usage("no nickname");

  // The service reads the nickname's GBK bytes.
  ConsoleWindow window(U16ToText(*nickname, kCpGbk));
  QueryOptions options;
  // Without --service, reportUrl stays as QueryOptions sets it.
  if (!service.empty()) options.reportUrl = "http://" + service + "/yeji/";

  std::vector<std::string> pictureUrls;
  ProgressBar bar;
  // Row numbers count from 1. Resizing to row and then writing back() stores row 3's address at
  // index 2, the index the row loop below reads.
  options.pictureStarting = [&](int row, const Text& url) {
    pictureUrls.resize(static_cast<std::size_t>(row));
    pictureUrls.back() = GbkToUtf8(url);
  };
  options.pictureDone = [&](int row, int rows, const CellPicture*) { bar.Show(row, rows); };
  const QueryOutcome outcome = RunQuery(window, options);
  // A failed request prints only its status on stderr, exits with 1 and prints no table.
  if (outcome.requestFailed) {
    std::fprintf(stderr, "%s\n", GbkToUtf8(outcome.status).c_str());
    return 1;
  }

  // An answer that is not a report (a 404 from another server, say) is still read like any
  // page, as the window does; the note tells a user why the result is empty.
  if (outcome.status.empty() || outcome.status[0] != '2')
    std::fprintf(stderr, "sellmeter-query: the service answered \"%s\"\n", GbkToUtf8(outcome.status).c_str());

  QueryResult result;
  const auto& labels = window.Labels();
  // The summary is kept only when all four labels are present. If any one is missing, the output
  // carries no summary at all.
  if (labels[0] && labels[1] && labels[2] && labels[3])
    result.summary = OutputSummary{GbkToUtf8(*labels[0]), GbkToUtf8(*labels[1]), GbkToUtf8(*labels[2]),
                                   GbkToUtf8(*labels[3])};
  const auto& rows = window.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ConsoleRow& row = rows[i];
    OutputRow out;
    // A first cell that does not parse as a number leaves out.number as OutputRow initialises it.
    std::from_chars(row.cells[0].data(), row.cells[0].data() + row.cells[0].size(), out.number);
    // Rows beyond the picture addresses that were recorded get an empty address.
    out.pictureUrl = i < pictureUrls.size() ? pictureUrls[i] : std::string();
    out.title = GbkToUtf8(row.cells[2]);
    out.fixedPrice = GbkToUtf8(row.cells[3]);
    out.discountPrice = GbkToUtf8(row.cells[4]);
    out.monthlySales = GbkToUtf8(row.cells[5]);
    out.reviewCount = GbkToUtf8(row.cells[6]);
    out.monthlyTurnover = GbkToUtf8(row.cells[7]);
    // The picture the row shows, with the format and own size the decoder found.
    if (const CellPicture* picture = row.picture ? window.Pictures().At(*row.picture) : nullptr)
      out.picture = OutputPicture{picture->format, picture->width, picture->height};
    result.rows.push_back(std::move(out));
  }
  // fwrite passes the formatted UTF-8 bytes to stdout unchanged.
  const std::string text = json ? FormatJson(result) : FormatTable(result);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
