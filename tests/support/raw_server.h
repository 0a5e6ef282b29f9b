#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 that records every request byte for byte
// and lets a test script each reply, including broken and stalled ones.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/system.h"

namespace novu::testing {

struct RawRequest {
  std::string head;  // request line and header block, CRLFs included
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  int connection = 0;  // index of the connection that carried it

  // First header with this name (any case), or nullptr.
  const std::string* Header(const std::string& name) const;
  int Count(const std::string& name) const;
};

// Writes helpers for a reply script.
class RawConn {
 public:
  explicit RawConn(Socket socket) : socket_(socket) {}
  bool Send(const std::string& bytes);
  // A whole reply with Content-Length.
  bool Reply(int status, const std::string& body, const std::string& extra_headers = "");
  void Close();  // ends the connection after the script returns
  // Blocks until the client closes the connection (or the server shuts
  // down), then ends it.
  void WaitForClose();
  bool closed() const { return closed_; }

 private:
  Socket socket_;
  bool closed_ = false;
};

// Sends `r` on to the server on 127.0.0.1:`port` and its reply back to
// `client`, then closes: what a relay or an office proxy does for a plain
// HTTP request. A proxy's absolute target becomes the path alone, and the
// hop's own headers (Connection, Proxy-*) stay behind.
void PassOn(int port, const RawRequest& r, RawConn& client);

class RawServer {
 public:
  using Script = std::function<void(const RawRequest&, RawConn&)>;
  explicit RawServer(Script script);
  // `onHead` sees each request's head before its body is read (the request
  // then has no body yet); closing the connection there cuts the body short,
  // and the request is recorded as it was.
  RawServer(Script script, Script onHead);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RawRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(Socket socket, int index);
  void Finish(Socket socket);

  Script script_;
  Script onHead_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<RawRequest> requests_;
  std::vector<Socket> open_;
  std::vector<std::thread> workers_;
};

// A port on 127.0.0.1 that nothing listens on: it was free a moment ago.
int ClosedPort();

}  // namespace novu::testing
