// sellmeter-service: the stand-in sales-statistics service on loopback.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sellmeter_version.h"
#include "service/service.h"

namespace {

using sellmeter::PictureFormat;
using sellmeter::service::ReportService;
using sellmeter::service::ServiceOptions;

// Parses all of text as a decimal int within lo..hi inclusive. An empty text, a leading plus,
// spaces, trailing characters such as the x in 80x, or a value out of range all fail and leave
// *out unchanged.
bool ParseInt(std::string_view text, int lo, int hi, int* out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return false;
  *out = value;
  return true;
}

constexpr const char* kUsage =
    "usage: sellmeter-service [--port N] [--host ADDR] [--utf8] [--latency-ms MS]\n"
    "                         [--fail-pictures PERCENT] [--products N]\n"
    "                         [--picture-format jpeg|png|gif|bmp] [--picture-size WxH]\n"
    "       sellmeter-service --help | --version\n";

// Prints the reason and the usage to stderr and gives exit status 2 for main to return.
int Usage(const char* why) {
  std::fprintf(stderr, "sellmeter-service: %s\n%s", why, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ServiceOptions options;
  std::string host = "127.0.0.1";
  int port = 18080;
  // Options are read left to right, so when an option is repeated its last value wins.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the following argument by advancing i, so the loop does not read it again as an
    // option, and gives null when the option comes last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--utf8") {
      options.utf8 = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("sellmeter-service %s\n", SELLMETER_VERSION);
      return 0;
    } else if (arg == "--port" || arg == "--latency-ms" || arg == "--fail-pictures" || arg == "--products" ||
               arg == "--host" || arg == "--picture-format" || arg == "--picture-size") {
      const char* v = value();
      if (!v) return Usage("missing value");
      bool ok = true;
      // Port 0 is accepted: Start then binds any free port and returns the one it got, which the
      // listening line prints instead of 0.
      if (arg == "--port") ok = ParseInt(v, 0, 65535, &port);
      else if (arg == "--latency-ms") ok = ParseInt(v, 0, 600000, &options.latencyMs);
      else if (arg == "--fail-pictures") ok = ParseInt(v, 0, 100, &options.failPicturesPercent);
      else if (arg == "--products") ok = ParseInt(v, 0, 100000, &options.products);
      else if (arg == "--host") host = v;
      else if (arg == "--picture-format") {
        const std::string_view f = v;
        if (f == "jpeg") options.pictureFormat = PictureFormat::Jpeg;
        else if (f == "png") options.pictureFormat = PictureFormat::Png;
        else if (f == "gif") options.pictureFormat = PictureFormat::Gif;
        else if (f == "bmp") options.pictureFormat = PictureFormat::Bmp;
        else ok = false;
      } else {
        // The size is split at the first x: 320x240 gives 320 wide and 240 high, while 320, x240
        // and 320x all fail, and each side must be 1 to 2000.
        const std::string_view s = v;
        const std::size_t x = s.find('x');
        ok = x != std::string_view::npos && ParseInt(s.substr(0, x), 1, 2000, &options.pictureWidth) &&
             ParseInt(s.substr(x + 1), 1, 2000, &options.pictureHeight);
      }
      if (!ok) return Usage("bad value");
    } else {
      return Usage("unknown option");
    }
  }

  // SIGINT and SIGTERM are taken synchronously below; the server threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ReportService service(options);
  // Start gives the bound port, or a negative value when it cannot bind, which ends the program
  // with status 1.
  const int bound = service.Start(host, port);
  if (bound < 0) {
    std::fprintf(stderr, "sellmeter-service: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::printf("listening on http://%s:%d/\n", host.c_str(), bound);
  // Flushed at once so that a reader of a piped stdout sees the address before any request, since
  // piped stdout is otherwise block-buffered.
  std::fflush(stdout);
  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives. Stop then ends the server loop and joins its thread
  // before main returns 0.
  sigwait(&stopSignals, &signal);
  service.Stop();
  return 0;
}
