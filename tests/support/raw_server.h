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
  explicit RawConn(int fd) : fd_(fd) {}
  bool Send(const std::string& bytes);
  // A whole reply with Content-Length.
  bool Reply(int status, const std::string& body, const std::string& extra_headers = "");
  void Close();  // ends the connection after the script returns
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool closed_ = false;
};

class RawServer {
 public:
  using Script = std::function<void(const RawRequest&, RawConn&)>;
  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RawRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd, int index);
  void Finish(int fd);

  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<RawRequest> requests_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
};

}  // namespace novu::testing
