// Picture downloads whose responses each set 50 new cookies of 4 KB (names never repeat), all
// from one host, through InetRequest and the process-wide cookie store. The downloads run in
// batches; every batch is followed by the same number of downloads from the same host that set
// no cookies (they still carry the store's Cookie line), so both kinds meet the store as the
// earlier batches left it. Figures per batch: client CPU (the calling thread, where the
// exchange runs) and wall time per download, and the client's peak resident memory (the
// server, which records every request, runs in a child process).
//
//   cookie_store_bench [downloads=1200] [batch=100] [cookies-per-response=50] [value-bytes=4000]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/inet_request.h"
#include "loopback_server.h"
#include "platform/platform.h"

namespace {

double Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  const int downloads = argc > 1 ? std::atoi(argv[1]) : 1200;
  const int batch = argc > 2 ? std::atoi(argv[2]) : 100;
  const int perResponse = argc > 3 ? std::atoi(argv[3]) : 50;
  const int valueBytes = argc > 4 ? std::atoi(argv[4]) : 4000;
  std::signal(SIGPIPE, SIG_IGN);

  int portPipe[2], stopPipe[2];
  if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(stopPipe[1]);
    const std::string value(static_cast<std::size_t>(valueBytes), 'v');
    sellmeter::testing::LoopbackServer server(
        [&](const sellmeter::testing::RecordedRequest& r) {
          std::string headers;
          if (r.requestLine.starts_with("GET /set/")) {
            const std::string n = r.requestLine.substr(9, r.requestLine.find(' ', 9) - 9);
            for (int i = 0; i < perResponse; ++i)
              headers += "Set-Cookie: c" + n + "_" + std::to_string(i) + "=" + value + "; Path=/\r\n";
          }
          return sellmeter::testing::Respond("200 OK", headers, std::string(2048, 'j'));
        });
    const int port = server.port();
    if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
    char byte;
    (void)!read(stopPipe[0], &byte, 1);  // until the client is done (or gone)
    _exit(0);
  }
  close(stopPipe[0]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int port = 0;
  if (read(portPipe[0], &port, sizeof port) != sizeof port) return 1;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  std::printf("%-8s %-22s %-22s %-22s %-22s %s\n", "batch", "setting: CPU us/dl",
              "setting: wall us/dl", "plain: CPU us/dl", "plain: wall us/dl", "peak RSS MB");
  int n = 0;
  for (int first = 0; first < downloads; first += batch) {
    double cpu[2] = {}, wall[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
      const double c0 = Now(CLOCK_THREAD_CPUTIME_ID), w0 = Now(CLOCK_MONOTONIC);
      for (int i = 0; i < batch; ++i) {
        const std::string path = kind == 0 ? "/set/" + std::to_string(n++) : "/plain.jpg";
        if (sellmeter::InetRequest(base + path).size() != 2048) {
          std::fprintf(stderr, "download %s came back short\n", path.c_str());
          return 1;
        }
      }
      cpu[kind] = (Now(CLOCK_THREAD_CPUTIME_ID) - c0) * 1e6 / batch;
      wall[kind] = (Now(CLOCK_MONOTONIC) - w0) * 1e6 / batch;
    }
    std::printf("%-8d %-22.0f %-22.0f %-22.0f %-22.0f %.1f\n", first / batch + 1, cpu[0], wall[0],
                cpu[1], wall[1], static_cast<double>(PeakRssKb()) / 1024.0);
  }
  close(stopPipe[1]);
  waitpid(child, nullptr, 0);
  return 0;
}
