// query_bench [RUNS]: a query of a seller with 100 products whose pictures are JPEGs of about
// 20 KB, from the click on the query button to the filled list, against the floor measured in
// the same run: one POST and the 100 GETs of the same pictures in sequence with plain libcurl
// on one reused connection, plus the query's fixed 500 ms pause. Then the peak memory of the
// window process.
#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/linux/qt_main_window.h"
#include "app/linux/qt_timer_api.h"
#include "app/main_layout.h"
#include "query/run_query.h"
#include "service/report_page.h"
#include "text/url_encode.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional seconds; the floor and the query are both timed
// with it.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The square JPEG side whose made pictures come closest to 20 KB.
int PictureSideFor20K() {
  // The search starts at side 100, so 100 is returned if no later side comes closer; bestMiss
  // starts at 2^30, so the first side tried always replaces it.
  int best = 100;
  long bestMiss = 1L << 30;
  // Tries the 36 sides from 100 to 800 in steps of 20. Each side makes four pictures whose specs
  // differ only by i, and their mean size is compared with 20,480 bytes; for example, a mean of
  // 19,000 bytes misses by 1,480.
  for (int side = 100; side <= 800; side += 20) {
    long total = 0;
    for (int i = 0; i < 4; ++i) {
      sellmeter::service::PictureSpec shape{12345u + static_cast<unsigned>(i), i, side, side,
                                           sellmeter::PictureFormat::Jpeg};
      total += static_cast<long>(sellmeter::service::MakePicture(shape).size());
    }
    const long miss = std::labs(total / 4 - 20 * 1024);
    // The comparison is strict, so on a tie the smaller side is kept.
    if (miss < bestMiss) {
      bestMiss = miss;
      best = side;
    }
  }
  return best;
}

// A pid of -1 and a port of 0 mean the service did not start; main treats any port <= 0 as a
// failed start.
struct Service {
  pid_t pid = -1;
  int port = 0;
};

// The child's stdout is tied to a pipe. The parent reads only the first line and takes the number
// after its last colon as the port. If pipe fails, a default Service with port 0 comes back.
Service StartService(int side) {
  int out[2];
  if (pipe(out) != 0) return {};
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(SELLMETER_SERVICE_EXE, SELLMETER_SERVICE_EXE, "--port", "0", "--products", "100",
          "--picture-format", "jpeg", "--picture-size", size.c_str(), static_cast<char*>(nullptr));
    // Runs only if execl fails; _exit ends the child without running atexit handlers or flushing
    // the parent's copied stdio buffers.
    _exit(127);
  }
  // The parent closes its write end, so the read loop sees end of file if the child exits before
  // writing a newline.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  Service service{pid, 0};
  // A line ending in ":40123" gives port 40123; with no colon, or no digits after it, the port
  // stays 0.
  const auto colon = line.rfind(':');
  if (colon != std::string::npos) service.port = std::atoi(line.c_str() + colon + 1);
  return service;
}

// A libcurl write callback that appends size*count bytes to the std::string set as WRITEDATA.
// Returning that same count tells libcurl that all the data was taken.
size_t Collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// One POST and the page's picture GETs over one libcurl handle, plus the fixed pause.
double Floor(const std::string& base, const std::string& body, long* pictureBytes) {
  // One handle is used for every request, so libcurl can reuse the connection for the GETs. The
  // clock starts before the POST.
  CURL* curl = curl_easy_init();
  std::string page;
  const auto start = Clock::now();
  // POSTFIELDS makes the first perform a POST; libcurl does not copy this text, and the caller's
  // body outlives the call.
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/yeji/").c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
  curl_easy_perform(curl);
  // Switches the handle back to GET for the picture requests.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  std::vector<std::string> urls;
  // Finds each occurrence of the marker. from = at + 10 skips the marker's 10 characters, and the
  // URL runs up to the next double quote.
  for (size_t at = page.find("<img src=\""); at != std::string::npos;
       at = page.find("<img src=\"", at + 1)) {
    const size_t from = at + 10;
    urls.push_back(page.substr(from, page.find('"', from) - from));
  }
  *pictureBytes = 0;
  // WRITEDATA points to a fresh string for each picture, so each size counts one picture; main
  // divides the total by 100 to get the mean.
  for (const std::string& url : urls) {
    std::string picture;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &picture);
    curl_easy_perform(curl);
    *pictureBytes += static_cast<long>(picture.size());
  }
  // The fixed 0.5 s is added so the floor includes the same pause as the query. Cleanup happens
  // after timing, so it is not counted.
  const double elapsed = Seconds(Clock::now() - start) + 0.5;
  curl_easy_cleanup(curl);
  // This only warns; the floor is still returned and used.
  if (urls.size() != 100) std::fprintf(stderr, "warning: %zu pictures on the page\n", urls.size());
  return elapsed;
}

// VmHWM is the peak resident size in kB. atol skips the blanks after the 6-character key and stops
// at " kB". If the line is missing, -1 is returned and printed as a negative size.
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  // Sets RUNS with a floor of 1; a non-numeric argument parses as 0 and becomes 1, and the default
  // is 5.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Uses the offscreen platform unless the caller set one, so the bench runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The side is found before the service starts, because it is passed as --picture-size.
  const int side = PictureSideFor20K();
  const Service service = StartService(side);
  if (service.port <= 0) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port);

  // QApplication keeps references to argc and argv, so these locals must live as long as the
  // application does.
  int qtArgc = 1;
  char name[] = "query_bench";
  char* qtArgv[] = {name, nullptr};
  QApplication application(qtArgc, qtArgv);
  sellmeter::QtMessagePump pump;
  sellmeter::QtTimerApi timers;
  sellmeter::ScopedMessagePump usePump(pump);
  sellmeter::ScopedTimerApi useTimers(timers);

  sellmeter::QueryOutcome last;
  sellmeter::MainWindowEvents events;
  // last holds the outcome of the latest click; its rows and pictures are printed, and its rows
  // decide the exit code.
  events.queryClicked = [&](sellmeter::QueryWindow& window) {
    sellmeter::QueryOptions options;
    options.reportUrl = base + "/yeji/";
    last = sellmeter::RunQuery(window, options);
  };
  sellmeter::QtMainWindow window(events);
  window.show();
  // One pass of the event loop lets the window show before the first timed click.
  QApplication::processEvents();
  // The cast relies on kQueryButton naming a QPushButton.
  auto* button = static_cast<QPushButton*>(window.Control(sellmeter::kQueryButton));

  const std::string body = sellmeter::ReportFormBody("shopnick01");
  std::vector<double> queries, floors;
  long pictureBytes = 0;
  // Each run times the floor first and then the query, against the same service. pictureBytes is
  // rewritten each time, so the last run's total is printed.
  for (int run = 0; run < runs; ++run) {
    floors.push_back(Floor(base, body, &pictureBytes));
    const auto start = Clock::now();
    button->click();
    queries.push_back(Seconds(Clock::now() - start));
  }
  // The service is stopped before the results are printed, and waitpid reaps the child.
  kill(service.pid, SIGTERM);
  waitpid(service.pid, nullptr, 0);

  std::sort(queries.begin(), queries.end());
  std::sort(floors.begin(), floors.end());
  // The median is the middle element after sorting; with an even count it is the upper middle, for
  // example index 2 of 4.
  const double query = queries[queries.size() / 2];
  const double floor = floors[floors.size() / 2];
  std::printf("pictures: %d rows, %d in the list, JPEG %dx%d, %.1f KB on average\n", last.rows,
              last.pictures, side, side, pictureBytes / 100.0 / 1024.0);
  std::printf("query (click to filled list), median of %d: %.3f s\n", runs, query);
  std::printf("floor (libcurl POST + 100 GETs on one connection + 0.5 s), median: %.3f s\n",
              floor);
  std::printf("ratio: %.3f (target <= 1.3)\n", query / floor);
  // /proc/self is this process, the one that created and drove the window.
  std::printf("peak memory of the window process: %.1f MB (target < 150 MB)\n",
              PeakKilobytes() / 1024.0);
  curl_global_cleanup();
  // Exits with 0 only if the last query gave 100 rows; the ratio and memory targets do not change
  // the exit code.
  return last.rows == 100 ? 0 : 1;
}
