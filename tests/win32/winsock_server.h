#pragma once
// A scripted HTTP/1.1 server on a loopback port, on Winsock, that records every request exactly
// as it arrived: what the Windows request layers put on the wire, and servers that stall.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sellmeter::testing {

struct WireRequest {
  std::string head;                      // request line and header lines, each ending CRLF
  std::string requestLine;               // "POST /yeji/ HTTP/1.1"
  std::vector<std::string> headerLines;  // in wire order, without line ends
  std::string body;

  bool HasHeader(const std::string& name) const;  // ASCII case ignored
};

struct WireReply {
  std::string bytes;
  int stallMilliseconds = 0;  // answer nothing for this long, then close the connection
  bool close = false;  // close the connection after the reply
};

// "HTTP/1.1 <status>\r\n" + headers + "Content-Length: n\r\n\r\n" + body.
WireReply Reply(const std::string& status, const std::string& headers, const std::string& body);

class WinsockServer {
 public:
  using Handler = std::function<WireReply(const WireRequest&)>;
  explicit WinsockServer(Handler handler);
  ~WinsockServer();
  WinsockServer(const WinsockServer&) = delete;
  WinsockServer& operator=(const WinsockServer&) = delete;

  bool listening() const { return listen_ != ~std::uintptr_t{0}; }
  int port() const { return port_; }
  std::string Url(const std::string& path) const;  // http://127.0.0.1:port + path
  std::vector<WireRequest> Requests() const;

 private:
  void Accept();
  void Serve(std::uintptr_t client);

  Handler handler_;
  std::uintptr_t listen_ = ~std::uintptr_t{0};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<WireRequest> requests_;
  std::vector<std::uintptr_t> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port that refuses connections (bound, then closed).
int RefusedPort();

}  // namespace sellmeter::testing
