/*
 * Each override appends its name to calls, copies its arguments into the public record fields and
 * returns what the script fields ask for. Handles are the addresses of three private tags. A call
 * given anything other than the handle the previous step returned is logged with "(bad handle)". A
 * successful HttpSendRequestA sets sent_, which reads and header queries require, and the body is
 * then served onward from offset_ across reads.
 */
#pragma once
// A scripted WinInet: it records every call with its arguments and plays back the outcome the
// test set up (which handle fails to open, whether the send works, the body, the headers).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "download/wininet_api.h"

namespace sellmeter::testing {

class FakeWinInet : public WinInetApi {
 public:
  // Script.
  bool openFails = false;
  // Each of these makes the matching open call return null, so a test can stop the chain at any
  // step.
  bool connectFails = false;
  bool requestFails = false;
  bool sendFails = false;
  std::string body;
  bool endlessBody = false;  // every read fills the buffer, without end
  std::size_t failReadAt = std::string::npos;  // the read that would pass this offset fails
  // The default is a status line plus the empty line that ends the block, 19 characters in all.
  std::string rawHeaders = "HTTP/1.1 200 OK\r\n\r\n";

  // Record.
  std::vector<std::string> calls;
  std::string agent, proxyName, proxyBypass;
  std::uint32_t accessType = 0, openFlags = 0;
  std::string serverName, userName, password;
  std::uint16_t port = 0;
  std::uint32_t service = 0, connectFlags = 0;
  std::uintptr_t connectContext = 0;
  std::string verb, objectName, version, referrer;
  bool acceptTypesNull = false;
  std::uint32_t requestFlags = 0;
  std::uintptr_t requestContext = 0;
  std::string sentHeaders;
  std::uint32_t sentHeadersLength = 0;
  std::string optional;
  bool optionalNull = false;
  // One entry per read: the size the caller asked for, so tests can check the buffer sizes used.
  std::vector<std::uint32_t> readSizes;
  // queryLength keeps the caller's buffer size from before the call overwrites *length.
  std::uint32_t queryLevel = 0, queryLength = 0;
  bool queryIndexNull = false;
  // Every handle passed to close, in order, including ones the fake never opened.
  std::vector<InetHandle> closed;

  InetHandle root() { return &rootTag_; }
  InetHandle connection() { return &connectionTag_; }
  InetHandle request() { return &requestTag_; }

  InetHandle InternetOpenA(const char* a, std::uint32_t access, const char* proxy,
                           const char* bypass, std::uint32_t flags) override {
    calls.push_back("InternetOpenA");
    agent = a;
    accessType = access;
    proxyName = proxy;
    proxyBypass = bypass;
    openFlags = flags;
    return openFails ? nullptr : root();
  }
  InetHandle InternetConnectA(InetHandle internet, const char* server, std::uint16_t p,
                              const char* user, const char* pass, std::uint32_t svc,
                              std::uint32_t flags, std::uintptr_t context) override {
    calls.push_back(internet == root() ? "InternetConnectA" : "InternetConnectA(bad handle)");
    serverName = server;
    port = p;
    userName = user;
    password = pass;
    service = svc;
    connectFlags = flags;
    connectContext = context;
    return connectFails ? nullptr : connection();
  }
  InetHandle HttpOpenRequestA(InetHandle connect, const char* v, const char* object,
                              const char* ver, const char* ref, const char** accept,
                              std::uint32_t flags, std::uintptr_t context) override {
    calls.push_back(connect == connection() ? "HttpOpenRequestA" : "HttpOpenRequestA(bad handle)");
    verb = v;
    objectName = object;
    version = ver;
    referrer = ref;
    acceptTypesNull = accept == nullptr;
    requestFlags = flags;
    requestContext = context;
    return requestFails ? nullptr : request();
  }
  bool HttpSendRequestA(InetHandle req, const char* headers, std::uint32_t headersLength,
                        const void* opt, std::uint32_t optLength) override {
    calls.push_back(req == request() ? "HttpSendRequestA" : "HttpSendRequestA(bad handle)");
    // Exactly headersLength bytes are kept, so the length the caller passes decides what the test
    // sees.
    sentHeaders.assign(headers, headersLength);
    sentHeadersLength = headersLength;
    optionalNull = opt == nullptr;
    // The optional text is recorded only when a pointer is given; a null leaves the previous value
    // in place.
    if (opt != nullptr) optional.assign(static_cast<const char*>(opt), optLength);
    sent_ = !sendFails;
    return sent_;
  }
  bool InternetReadFile(InetHandle file, void* buffer, std::uint32_t toRead,
                        std::uint32_t* read) override {
    calls.push_back(file == request() ? "InternetReadFile" : "InternetReadFile(bad handle)");
    readSizes.push_back(toRead);
    *read = 0;
    // Before a successful send, every read fails and reports 0 bytes.
    if (!sent_) return false;
    if (endlessBody) {
      // An endless body never reports its end, so only the caller's own size limit stops it.
      std::memset(buffer, 'e', toRead);
      *read = toRead;
      return true;
    }
    // Reads take what is left, up to toRead. At the end of the body n is 0, which succeeds with 0
    // read and signals the end.
    const std::size_t n = std::min<std::size_t>(toRead, body.size() - offset_);
    // With a 10-byte body and failReadAt 4, a read of 8 needs 0 + 8 > 4 and fails, while a read of
    // 4 passes. offset_ does not move on failure, so a retry fails again.
    if (failReadAt != std::string::npos && offset_ + n > failReadAt) return false;
    std::memcpy(buffer, body.data() + offset_, n);
    offset_ += n;
    *read = static_cast<std::uint32_t>(n);
    return true;
  }
  bool HttpQueryInfoA(InetHandle req, std::uint32_t level, void* buffer, std::uint32_t* length,
                      std::uint32_t* index) override {
    calls.push_back(req == request() ? "HttpQueryInfoA" : "HttpQueryInfoA(bad handle)");
    queryLevel = level;
    queryLength = *length;
    queryIndexNull = index == nullptr;
    // The buffer must hold the terminator too. With the default 19-character block, a length of 19
    // fails and is set to 20; a length of 20 succeeds and is set to 19.
    if (!sent_ || rawHeaders.size() + 1 > *length) {
      *length = static_cast<std::uint32_t>(rawHeaders.size() + 1);
      return false;
    }
    std::memcpy(buffer, rawHeaders.c_str(), rawHeaders.size() + 1);
    *length = static_cast<std::uint32_t>(rawHeaders.size());
    return true;
  }
  // Always succeeds, even for a handle closed twice or never opened.
  bool InternetCloseHandle(InetHandle handle) override {
    calls.push_back("InternetCloseHandle");
    closed.push_back(handle);
    return true;
  }

 private:
  // Only the addresses of these tags matter; they serve as distinct handles.
  char rootTag_ = 0, connectionTag_ = 0, requestTag_ = 0;
  bool sent_ = false;
  // Advances only on successful reads of the scripted body.
  std::size_t offset_ = 0;
};

}  // namespace sellmeter::testing
