#include "winsock_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace sellmeter::testing {
namespace {

// Folds only ASCII A–Z, which is enough for comparing header names without regard to case.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

struct WinsockStartup {
  WinsockStartup() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

SOCKET BoundLoopbackSocket(int& port) {
  // A function-local static, so WSAStartup runs once, before the first socket is made.
  static WinsockStartup startup;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads back the one it chose.
  address.sin_port = 0;
  int length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  port = ntohs(address.sin_port);
  return s;
}

// send may take fewer bytes than offered, so this loops until all are out; a zero or negative
// return ends it as a failure.
bool SendAll(SOCKET s, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits until the socket can be read or the server stops: closing a socket does not wake a
// thread blocked on it everywhere (Wine).
bool Readable(SOCKET s, const std::atomic<bool>& stopping) {
  while (!stopping) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {0, 50 * 1000};
    // The 50 ms timeout means stopping_ is rechecked at least that often. Winsock ignores the
    // first argument of select.
    const int ready = select(0, &set, nullptr, nullptr, &wait);
    if (ready < 0) return false;
    if (ready > 0) return true;
  }
  return false;
}

}  // namespace

bool WireRequest::HasHeader(const std::string& name) const {
  for (const std::string& line : headerLines) {
    std::size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(line.substr(0, colon)) == Lower(name)) return true;
  }
  return false;
}

WireReply Reply(const std::string& status, const std::string& headers, const std::string& body) {
  WireReply reply;
  reply.bytes = "HTTP/1.1 " + status + "\r\n" + headers +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

WinsockServer::WinsockServer(Handler handler) : handler_(std::move(handler)) {
  SOCKET s = BoundLoopbackSocket(port_);
  if (s == INVALID_SOCKET || listen(s, 16) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    return;
  }
  listen_ = s;
  acceptor_ = std::thread([this] { Accept(); });
}

WinsockServer::~WinsockServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  if (listening()) closesocket(static_cast<SOCKET>(listen_));
  for (std::uintptr_t client : clients_) closesocket(static_cast<SOCKET>(client));
}

std::string WinsockServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<WireRequest> WinsockServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void WinsockServer::Accept() {
  for (;;) {
    if (!Readable(static_cast<SOCKET>(listen_), stopping_)) return;
    SOCKET client = accept(static_cast<SOCKET>(listen_), nullptr, nullptr);
    // A connection that arrives once stopping has begun is closed at once, and the acceptor ends.
    if (client == INVALID_SOCKET || stopping_) {
      if (client != INVALID_SOCKET) closesocket(client);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The socket is kept in clients_ so the destructor can close it after its worker has been
    // joined.
    clients_.push_back(client);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void WinsockServer::Serve(std::uintptr_t handle) {
  const SOCKET client = static_cast<SOCKET>(handle);
  std::string buffer;
  char piece[4096];
  for (;;) {
    std::size_t headEnd;
    // On a kept-alive connection, the buffer may already hold the next request's head, left over
    // from the previous read.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!Readable(client, stopping_)) return;
      int n = recv(client, piece, sizeof piece, 0);
      if (n <= 0) return;
      buffer.append(piece, static_cast<std::size_t>(n));
    }
    WireRequest request;
    // The head keeps the CRLF of its last line so the loop below finds an end for every line. For
    // example, "GET / HTTP/1.1\r\nHost: x\r\n\r\n" gives the head "GET / HTTP/1.1\r\nHost: x\r\n".
    request.head = buffer.substr(0, headEnd + 2);
    std::size_t at = 0;
    std::size_t contentLength = 0;
    for (std::size_t end; (end = request.head.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::string line = request.head.substr(at, end - at);
      if (at == 0) {
        request.requestLine = line;
        continue;
      }
      request.headerLines.push_back(line);
      if (Lower(line).rfind("content-length:", 0) == 0)
        contentLength = std::stoul(line.substr(15));
    }
    buffer.erase(0, headEnd + 4);
    while (buffer.size() < contentLength) {
      if (!Readable(client, stopping_)) return;
      int n = recv(client, piece, sizeof piece, 0);
      if (n <= 0) return;
      buffer.append(piece, static_cast<std::size_t>(n));
    }
    request.body = buffer.substr(0, contentLength);
    // Bytes past the body stay in the buffer as the start of the next request.
    buffer.erase(0, contentLength);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request is recorded before the handler runs, so Requests() sees it even when the reply
      // stalls.
      requests_.push_back(request);
    }
    WireReply reply = handler_(request);
    // A stalling reply sends nothing. It waits in 20 ms steps until the time has passed or the
    // server stops, then shuts the connection down in both directions.
    if (reply.stallMilliseconds > 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.stallMilliseconds);
      while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shutdown(client, SD_BOTH);
      return;
    }
    if (!SendAll(client, reply.bytes) || reply.close) {
      shutdown(client, SD_SEND);
      return;
    }
  }
}

int RefusedPort() {
  // The port is bound and then closed at once, so when this returns nothing in this process
  // listens on it.
  int port = 0;
  SOCKET s = BoundLoopbackSocket(port);
  if (s != INVALID_SOCKET) closesocket(s);
  return port;
}

}  // namespace sellmeter::testing
