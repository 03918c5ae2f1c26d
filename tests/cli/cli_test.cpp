// sellmeter-query as a user runs it, against the stand-in service on an ephemeral port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/report_page.h"
#include "service/service.h"
#include "tools/query/nickname_list.h"
#include "tools/query/query_output.h"

namespace sellmeter {
namespace {

using service::ReportService;
using service::ServiceOptions;

// exitCode stays -1 when the pipes cannot be created or when the child does not exit normally.
struct CommandRun {
  int exitCode = -1;
  std::string out, err;
};

// Drains both pipes together, so that neither can fill up and stall the child.
void ReadBoth(int outFd, int errFd, std::string& out, std::string& err) {
  // POLLHUP and POLLERR count as ready, so a closed end is read once more. That read gives 0 or an
  // error, which marks the stream done.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // poll ignores a negative fd. The loop ends once both streams are done or poll fails.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// args is taken by value so its strings can lend non-const char pointers to execv.
CommandRun RunQueryCommand(std::vector<std::string> args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's stdout and stderr become the write ends. The child closes the read ends so only
    // the parent holds them.
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv = {const_cast<char*>(QUERY_EXE)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QUERY_EXE, argv.data());
    // Reached only when execv fails. _exit skips the copied test process's atexit handlers and
    // stdio buffers.
    _exit(127);
  }
  // The parent must close its copies of the write ends. Otherwise read never sees end of file and
  // ReadBoth never returns.
  close(out[1]);
  close(err[1]);
  CommandRun run;
  ReadBoth(out[0], err[0], run.out, run.err);
  close(out[0]);
  close(err[0]);
  int status = 0;
  // The wait comes after both pipes are drained, so a child blocked writing to a full pipe cannot
  // hang it.
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// An RFC 4180 reader, kept apart from the writer under test: quoted fields may hold commas,
// doubled quotes, CR and LF; lines end with CRLF.
std::vector<std::vector<std::string>> ReadCsv(std::string_view text) {
  // Starts with one empty line. A text that ends in CRLF leaves an empty last line, which is
  // removed at the end.
  std::vector<std::vector<std::string>> lines(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.back().push_back(std::move(field));
      field.clear();
      lines.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  // Keeps the final field when the text has no closing CRLF. For example, "a,b" gives one line {a,
  // b}.
  if (!field.empty() || !lines.back().empty()) lines.back().push_back(field);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The byte-order mark at the start of CSV output. Tests cut it off before calling ReadCsv.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

class QueryCommand : public ::testing::Test {
 protected:
  void Serve(ServiceOptions options) {
    options_ = options;
    service_ = std::make_unique<ReportService>(options);
    // Port 0 lets the service pick a free port. Start returns the port it actually bound, and
    // anything not positive fails the test.
    port_ = service_->Start("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  ServiceOptions options_;
  std::unique_ptr<ReportService> service_;
  int port_ = 0;
};

TEST_F(QueryCommand, JsonCarriesEveryFieldOfTheReport) {
  ServiceOptions options;
  options.failPicturesPercent = 35;
  options.products = 12;
  Serve(options);
  // The expected report below is made from the GBK form of this UTF-8 nickname.
  const std::string nick = "张三的小店";
  const CommandRun run = RunQueryCommand({nick, "--json", "--service", Host()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  const auto report = service::MakeReport(service::Utf8ToGbk(nick), options);

  ASSERT_TRUE(json["summary"].is_object());
  EXPECT_EQ(json["summary"]["salesAmount"], report.salesAmount);
  EXPECT_EQ(json["summary"]["averageOrderValue"], report.averageOrderValue);
  EXPECT_EQ(json["summary"]["monthlySalesCount"], report.monthlySalesCount);
  EXPECT_EQ(json["summary"]["itemsOnSale"], "12");
  // Only summary and rows may appear at the top level.
  EXPECT_EQ(json.size(), 2u);

  ASSERT_EQ(json["rows"].size(), 12u);
  int withPicture = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const auto& row = json["rows"][i];
    const auto& product = report.products[i];
    EXPECT_EQ(row.size(), 10u);
    EXPECT_EQ(row["number"], i + 1);
    EXPECT_EQ(row["pictureUrl"], "http://" + Host() + service::PicturePath(product.picture));
    const std::string title = row["title"];
    if (product.linked) {
      EXPECT_EQ(title.rfind("<a href=\"", 0), 0u) << title;
      EXPECT_EQ(title.substr(title.size() - product.title.size() - 4), product.title + "</a>");
    } else {
      EXPECT_EQ(title, product.title);
    }
    EXPECT_EQ(row["titleText"], product.title) << "the words without the link around them";
    EXPECT_EQ(row["fixedPrice"], product.fixedPrice);
    EXPECT_EQ(row["discountPrice"], product.discountPrice);
    EXPECT_EQ(row["monthlySales"], product.monthlySales);
    EXPECT_EQ(row["reviewCount"], product.reviewCount);
    EXPECT_EQ(row["monthlyTurnover"], product.monthlyTurnover);
    // PictureFails is asked with the same options the service uses, so the expected null rows
    // follow the service's own choice.
    if (service::PictureFails(product.picture, options.failPicturesPercent)) {
      EXPECT_TRUE(row["picture"].is_null()) << "a failed picture shows none, never a neighbour's";
    } else {
      ++withPicture;
      ASSERT_TRUE(row["picture"].is_object());
      EXPECT_EQ(row["picture"]["format"], PictureFormatName(product.picture.format));
      EXPECT_EQ(row["picture"]["width"], product.picture.width);
      EXPECT_EQ(row["picture"]["height"], product.picture.height);
    }
  }
  // With 35 percent of 12 pictures set to fail, some pictures must succeed and some fail, so both
  // branches above run.
  EXPECT_GT(withPicture, 0);
  EXPECT_LT(withPicture, 12);
  // Every product's picture is requested exactly once, whether it fails or not.
  EXPECT_EQ(service_->PictureRequests(), 12);
  EXPECT_TRUE(run.err.empty()) << "no progress bar when stderr is not a terminal: " << run.err;
}

TEST_F(QueryCommand, Utf8PageGivesTheSameResultAsGbk) {
  ServiceOptions options;
  Serve(options);
  const CommandRun gbk = RunQueryCommand({"小店", "--json", "--service", Host()});
  // The first service is stopped before the second starts. The second binds a new port, which is
  // why pictureUrl differs between the two runs.
  service_->Stop();
  options.utf8 = true;
  Serve(options);
  const CommandRun utf8 = RunQueryCommand({"小店", "--json", "--service", Host()});
  ASSERT_EQ(gbk.exitCode, 0);
  ASSERT_EQ(utf8.exitCode, 0);
  auto a = nlohmann::json::parse(gbk.out), b = nlohmann::json::parse(utf8.out);
  for (auto* json : {&a, &b})
    for (auto& row : (*json)["rows"]) row["pictureUrl"] = "";  // the ports differ
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a["rows"].empty());
}

TEST_F(QueryCommand, TableShowsSummaryRowsAndPictures) {
  ServiceOptions options;
  options.products = 3;
  options.pictureFormat = PictureFormat::Png;
  options.pictureWidth = 200;
  options.pictureHeight = 150;
  Serve(options);
  const CommandRun run = RunQueryCommand({"abc", "--service", Host()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto report = service::MakeReport("abc", options);
  // The labels are padded with spaces, so the exact column widths are part of what is checked.
  EXPECT_NE(run.out.find("销售金额    " + report.salesAmount + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("在线商品数  3\n"), std::string::npos);
  EXPECT_NE(run.out.find("序号  图片"), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    // Each row line starts with its number, padding, and the picture's format and size. For
    // example, the first reads "1     png 200x150  ".
    const std::string line = std::string("\n").append(std::to_string(i + 1)).append("     png 200x150  ");
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
    EXPECT_NE(run.out.find(report.products[static_cast<std::size_t>(i)].monthlyTurnover + "\n"), std::string::npos);
  }

  // With no products the table shows a placeholder, and the run still exits 0.
  options.products = 0;
  service_->Stop();
  Serve(options);
  const CommandRun empty = RunQueryCommand({"abc", "--service", Host()});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_NE(empty.out.find("(no rows)"), std::string::npos);
}

// On a terminal stderr carries a progress bar that ends up at the last picture and is then
// wiped; stdout still gets only the result.
TEST_F(QueryCommand, ProgressBarOnATerminal) {
  ServiceOptions options;
  options.products = 4;
  Serve(options);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int terminal = -1;
  // forkpty puts the child's standard streams on a new terminal. stdout is then moved to a pipe,
  // so only stderr stays on the terminal.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    const std::string host = Host();
    execl(QUERY_EXE, QUERY_EXE, "abc", "--json", "--service", host.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string result, bar;
  ReadBoth(out[0], terminal, result, bar);  // the terminal reports EIO once the child is gone
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  close(terminal);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << bar;
  // The bar has 30 cells. After the first of four pictures it shows 7 hashes (30 × 1/4 = 7.5,
  // taken down), and after the fourth it shows all 30.
  EXPECT_NE(bar.find("\rpictures [#######.......................] 1/4"), std::string::npos) << bar;
  EXPECT_NE(bar.find("\rpictures [##############################] 4/4"), std::string::npos) << bar;
  // The last four bytes are a carriage return and the erase-to-end-of-line sequence, which wipe
  // the bar.
  EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K");
  EXPECT_EQ(nlohmann::json::parse(result)["rows"].size(), 4u);
}

TEST_F(QueryCommand, EmptyNicknameIsQueriedLikeAnyOther) {
  Serve({});
  // An empty argument is still a nickname. Its rows must match what MakeReport gives for "" with
  // default options.
  const CommandRun run = RunQueryCommand({"", "--json", "--service", Host()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["rows"].size(), service::MakeReport("", {}).products.size());
}

// A spreadsheet gets the window's columns under a byte-order mark, every text exactly as
// extracted, and the title's words beside it; a title with a comma, a quote and a carriage
// return stays one field.
TEST_F(QueryCommand, CsvHasTheWindowsColumnsAndQuotesAsRfc4180Says) {
  ServiceOptions options;
  options.products = 3;
  // The first title holds a comma, quotes and a lone CR inside a link. The second holds HTML
  // entities. titleText must drop the tags, decode the entities and lose the CR.
  options.titles = {"<a href=\"http://item/1\">杯子, \"特价\"\r 新款</a>", "茶具 &amp; 杯&#x5B50;", "plain"};
  Serve(options);
  const CommandRun run = RunQueryCommand({"张三", "--csv", "--service", Host()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.substr(0, 3), kBom);
  // The length is the CRLF position minus 1, so from offset 3 it takes (position − 3) + 2 bytes:
  // the header line and its CRLF.
  EXPECT_EQ(run.out.substr(3, run.out.find("\r\n") - 1),
            "序号,图片,标题,标题文本,一口价,优惠价,月销数量,评论数,月销售额\r\n");
  // The raw title is quoted with each quote doubled, and its CR stays inside the quoted field.
  EXPECT_NE(run.out.find(",\"<a href=\"\"http://item/1\"\">杯子, \"\"特价\"\"\r 新款</a>\",\"杯子, \"\"特价\"\" 新款\","),
            std::string::npos)
      << run.out;

  const auto lines = ReadCsv(std::string_view(run.out).substr(3));
  const auto report = service::MakeReport(service::Utf8ToGbk("张三"), options);
  // The header line plus three product lines.
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> plain = {"杯子, \"特价\" 新款", "茶具 & 杯子", "plain"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& product = report.products[i];
    EXPECT_EQ(lines[i + 1], (std::vector<std::string>{std::to_string(i + 1),
                                                      "http://" + Host() + service::PicturePath(product.picture),
                                                      options.titles[i], plain[i], product.fixedPrice,
                                                      product.discountPrice, product.monthlySales,
                                                      product.reviewCount, product.monthlyTurnover}));
  }

  // The same document through --output; the summary of the one seller with --summary.
  const std::string path = ::testing::TempDir() + "/sellmeter-report.csv";
  // Removed first, so the file compared below can only come from this run.
  std::remove(path.c_str());
  const CommandRun toFile = RunQueryCommand({"张三", "--csv", "--output", path, "--service", Host()});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  // With --output, nothing is written to stdout.
  EXPECT_TRUE(toFile.out.empty());
  std::ifstream file(path, std::ios::binary);
  // The file holds exactly what stdout held in the earlier run, byte-order mark included.
  EXPECT_EQ((std::stringstream() << file.rdbuf()).str(), run.out);
  std::remove(path.c_str());

  // --summary gives one line per seller. The last three columns are items on sale, the number of
  // products, and the status text.
  const CommandRun summary = RunQueryCommand({"张三", "--csv", "--summary", "--service", Host()});
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  EXPECT_EQ(ReadCsv(std::string_view(summary.out).substr(3)),
            (std::vector<std::vector<std::string>>{
                {"旺旺名", "销售金额", "平均客单价", "月销售数量", "在线商品数", "商品数", "结果"},
                {"张三", report.salesAmount, report.averageOrderValue, report.monthlySalesCount, "3", "3", "200 OK"}}));
}

// A page can carry terminal control bytes in its texts; the table shows them escaped.
TEST_F(QueryCommand, TableShowsControlBytesEscaped) {
  ServiceOptions options;
  options.products = 1;
  options.titles = {"bell\x07 clear\x1b[2J\x1b]0;owned\x07 end"};
  Serve(options);
  const CommandRun run = RunQueryCommand({"abc", "--service", Host()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("bell\\x07 clear\\x1b[2J\\x1b]0;owned\\x07 end"), std::string::npos) << run.out;
  for (char c : run.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  // JSON and CSV keep the text exactly as extracted (JSON escapes it its own way).
  const CommandRun json = RunQueryCommand({"abc", "--json", "--service", Host()});
  EXPECT_EQ(nlohmann::json::parse(json.out)["rows"][0]["title"], options.titles[0]);
}

// Several sellers in one run, one of whose requests fails: every seller gets its line, the run
// goes on after the failure, and the exit code reports it.
TEST_F(QueryCommand, SeveralSellersOneFailing) {
  ServiceOptions options;
  // The service fails requests for this nickname, matched by its GBK bytes.
  options.brokenNicknames = {service::Utf8ToGbk("坏店")};
  Serve(options);
  const std::string list = ::testing::TempDir() + "/sellmeter-sellers.txt";
  // The list has a byte-order mark, CRLF and LF endings, blank lines, a padded nickname and an
  // indented comment. It yields 坏店, then shop-b, after shop-a from the command line.
  std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBF# competitors\r\n\r\n  坏店  \r\n   # not this one\nshop-b\n";

  const auto started = std::chrono::steady_clock::now();
  const CommandRun run = RunQueryCommand({"shop-a", "--from", list, "--csv", "--service", Host()});
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exitCode, 1);
  // The run pauses between sellers, so three sellers take at least a second in total.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000)) << "the window's pause between the three sellers";
  const auto lines = ReadCsv(std::string_view(run.out).substr(kBom.size()));
  // The header line plus one line per seller.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  const std::vector<std::string> nicknames = {"shop-a", "坏店", "shop-b"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(nicknames[i]);
    ASSERT_EQ(lines[i + 1].size(), 7u);
    EXPECT_EQ(lines[i + 1][0], nicknames[i]);
    // The failed seller's line has an empty sales amount, 0 products, and a status code of at
    // least 700 in its last column.
    if (i == 1) {
      EXPECT_EQ(lines[i + 1][1], "");
      EXPECT_EQ(lines[i + 1][5], "0");
      EXPECT_GE(std::stoi(lines[i + 1][6]), 700);
      continue;
    }
    const auto report = service::MakeReport(nicknames[i], options);
    EXPECT_EQ(lines[i + 1], (std::vector<std::string>{nicknames[i], report.salesAmount, report.averageOrderValue,
                                                      report.monthlySalesCount, report.itemsOnSale,
                                                      std::to_string(report.products.size()), "200 OK"}));
  }
  // stderr begins with the program name, the failing nickname and a code starting with 7.
  EXPECT_EQ(run.err.rfind("sellmeter-query: 坏店: 7", 0), 0u) << run.err;

  // The rows of every seller, led by the nickname; JSON: one object per seller.
  const CommandRun rows = RunQueryCommand({"shop-a", "坏店", "shop-b", "--csv", "--rows", "--service", Host()});
  EXPECT_EQ(rows.exitCode, 1);
  const auto rowLines = ReadCsv(std::string_view(rows.out).substr(kBom.size()));
  ASSERT_FALSE(rowLines.empty());
  EXPECT_EQ(rowLines[0][0], "旺旺名");
  EXPECT_EQ(rowLines[0][1], "序号");
  const std::size_t a = service::MakeReport("shop-a", options).products.size();
  const std::size_t b = service::MakeReport("shop-b", options).products.size();
  ASSERT_EQ(rowLines.size(), 1 + a + b);
  EXPECT_EQ(rowLines[1][0], "shop-a");
  EXPECT_EQ(rowLines[1][1], "1");
  EXPECT_EQ(rowLines[a + 1][0], "shop-b");
  EXPECT_EQ(rowLines[a + 1][1], "1");

  // With several sellers, JSON output is an array of per-seller objects. A failed seller has a
  // null summary and empty rows.
  const CommandRun json = RunQueryCommand({"shop-a", "坏店", "--json", "--service", Host()});
  EXPECT_EQ(json.exitCode, 1);
  const auto sellers = nlohmann::json::parse(json.out);
  ASSERT_EQ(sellers.size(), 2u);
  EXPECT_EQ(sellers[0]["nickname"], "shop-a");
  EXPECT_EQ(sellers[0]["failed"], false);
  EXPECT_EQ(sellers[0]["status"], "200 OK");
  EXPECT_EQ(sellers[0]["rows"].size(), a);
  EXPECT_EQ(sellers[1]["nickname"], "坏店");
  EXPECT_EQ(sellers[1]["failed"], true);
  EXPECT_TRUE(sellers[1]["summary"].is_null());
  EXPECT_TRUE(sellers[1]["rows"].empty());

  // A single failing seller writes no report, and leaves no file it created.
  const std::string path = ::testing::TempDir() + "/sellmeter-failed.csv";
  std::remove(path.c_str());
  // With a single seller, a failure must not leave an output file behind.
  const CommandRun single = RunQueryCommand({"坏店", "--csv", "--output", path, "--service", Host()});
  EXPECT_EQ(single.exitCode, 1);
  EXPECT_FALSE(std::ifstream(path).good());
  std::remove(list.c_str());
}

TEST(QueryCommandFailures, DeadServiceAndBadArguments) {
  // A port nobody listens on: bind one, note it, close it.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  const std::string dead = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const CommandRun down = RunQueryCommand({"abc", "--json", "--service", dead});
  EXPECT_NE(down.exitCode, 0);
  EXPECT_TRUE(down.out.empty()) << down.out;
  // The error line is a three-digit code from 700 to 713, a space, the text, and "!" before the
  // newline.
  ASSERT_GE(down.err.size(), 6u);
  const int code = std::stoi(down.err.substr(0, 3));
  EXPECT_GE(code, 700);
  EXPECT_LE(code, 713);
  EXPECT_EQ(down.err[3], ' ');
  EXPECT_EQ(down.err.substr(down.err.size() - 2), "!\n") << down.err;

  // A server that is not the report service: the page is read like any other, with a note.
  httplib::Server other;
  const int otherPort = other.bind_to_any_port("127.0.0.1");
  // The server listens on its own thread. The loop below makes sure it is running before stop is
  // called, so stop cannot come before listening starts.
  std::thread serving([&] { other.listen_after_bind(); });
  const CommandRun notFound = RunQueryCommand({"abc", "--json", "--service", "127.0.0.1:" + std::to_string(otherPort)});
  while (!other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  other.stop();
  serving.join();
  EXPECT_EQ(notFound.exitCode, 0);
  // A page from a server that is not the report service gives an empty result and exit code 0.
  // stderr gets a note with the status text.
  EXPECT_EQ(notFound.out, "{\"summary\":null,\"rows\":[]}\n");
  EXPECT_EQ(notFound.err, "sellmeter-query: the service answered \"404 Not Found\"\n");

  // Each argument set must exit 2 and print the usage text. The sets include no nickname, a
  // --service with no value, a host containing a path, an option the command does not take, two
  // formats, --summary without --csv, a missing or empty list file, and an output path whose
  // directory does not exist.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"--json"}, {"a", "--service"}, {"a", "--service", "h/x"}, {"a", "--port", "1"},
      {"a", "--csv", "--json"}, {"a", "--summary"}, {"a", "--csv", "--summary", "--rows"},
      {"--from", "/nonexistent/sellers.txt"}, {"--from", "/dev/null"}, {"a", "--output", "/nonexistent/dir/report.csv"}};
  for (const auto& args : bad) {
    const CommandRun run = RunQueryCommand(args);
    EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(run.err.find("usage: sellmeter-query"), std::string::npos);
  }
}

TEST(QueryOutput, CsvFieldsAndTerminalTexts) {
  // A field with a comma, a quote or CR LF is quoted with its quotes doubled. Plain and empty
  // fields stay bare, and an invalid byte becomes U+FFFD.
  const std::pair<std::string, std::string> fields[] = {
      {"plain 文本", "plain 文本"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\r\nnext", "\"line\r\nnext\""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : fields) EXPECT_EQ(CsvField(in), out) << in;

  const std::pair<std::string, std::string> terminal[] = {
      {"张三 ok", "张三 ok"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"bel\x07\ttab\nnl\x7f", "bel\\x07\\x09tab\\x0anl\\x7f"},
      {"csi\xC2\x9B" "2J", "csi\\u009b2J"},
      {"raw\x9B", "raw\\x9b"},
  };
  for (const auto& [in, out] : terminal) EXPECT_EQ(TerminalText(in), out) << in;

  QueryResult result;
  result.summary = OutputSummary{"1\x1b[2J", "2", "3", "4"};
  // The title holds an escape sequence ended by BEL. The table must contain neither raw byte, only
  // their escaped forms.
  result.rows.push_back(OutputRow{1, "u", "t\x1b]0;x\x07", "1", "2", "3", "4", "5", "", std::nullopt});
  const std::string table = FormatTable(result);
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_EQ(table.find('\x07'), std::string::npos) << table;
  EXPECT_NE(table.find("t\\x1b]0;x\\x07"), std::string::npos) << table;
}

TEST(QueryOutput, NicknameLists) {
  // The byte-order mark is dropped and both CRLF and LF end lines. Blank lines and lines led by #
  // are skipped even when indented, each line is trimmed, and a # later in a line is kept.
  const std::pair<std::string, std::vector<std::string>> lists[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"\xEF\xBB\xBF张三\n", {"张三"}},
      {"# all\n\n  \t\n  x y  \n  # indented comment\nshop#1\n", {"x y", "shop#1"}},
  };
  for (const auto& [text, nicknames] : lists) EXPECT_EQ(ParseNicknameList(text), nicknames) << text;
}

TEST(QueryOutput, JsonStringsAndDisplayWidths) {
  const std::pair<std::string, std::string> strings[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"a\nb\tc\x01", "\"a\\nb\\tc\\u0001\""},
      {"张三", "\"张三\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"\xE5\xBC", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a cut sequence
  };
  for (const auto& [in, out] : strings) EXPECT_EQ(JsonString(in), out) << in;
  EXPECT_EQ(DisplayWidth("abc"), 3);
  // CJK and full-width characters take two columns, so 张三ab is 2 + 2 + 1 + 1 = 6.
  EXPECT_EQ(DisplayWidth("张三ab"), 6);
  EXPECT_EQ(DisplayWidth("１"), 2);  // full-width digit
}

}  // namespace
}  // namespace sellmeter
