#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace novu::testing {

const std::string* RawRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

int RawRequest::Count(const std::string& name) const {
  int n = 0;
  for (const auto& [k, v] : headers) n += strcasecmp(k.c_str(), name.c_str()) == 0;
  return n;
}

bool RawConn::Send(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawConn::Reply(int status, const std::string& body, const std::string& extra_headers) {
  return Send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body);
}

void RawConn::Close() { closed_ = true; }

RawServer::RawServer(Script script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("raw server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::vector<RawRequest> RawServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void RawServer::AcceptLoop() {
  while (!stopping_) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    const int index = connections_++;
    std::lock_guard<std::mutex> lock(mu_);
    fds_.push_back(fd);
    workers_.emplace_back([this, fd, index] { Serve(fd, index); });
  }
}

void RawServer::Finish(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& f : fds_)
    if (f == fd) f = -1;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

void RawServer::Serve(int fd, int index) {
  std::string buf;
  char chunk[65536];
  auto fill = [&]() {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  for (;;) {
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return Finish(fd);
    }
    RawRequest req;
    req.connection = index;
    req.head = buf.substr(0, end + 4);
    buf.erase(0, end + 4);
    std::size_t pos = req.head.find("\r\n");
    const std::string line = req.head.substr(0, pos);
    const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    pos += 2;
    while (pos < req.head.size() - 2) {
      const auto eol = req.head.find("\r\n", pos);
      const std::string h = req.head.substr(pos, eol - pos);
      const auto colon = h.find(':');
      std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
      const auto first = value.find_first_not_of(' ');
      value = first == std::string::npos ? "" : value.substr(first);
      req.headers.emplace_back(h.substr(0, colon), value);
      pos = eol + 2;
    }
    const std::string* cl = req.Header("Content-Length");
    const std::size_t want = cl ? std::strtoull(cl->c_str(), nullptr, 10) : 0;
    while (buf.size() < want) {
      if (!fill()) return Finish(fd);
    }
    req.body = buf.substr(0, want);
    buf.erase(0, want);
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
    }
    RawConn conn(fd);
    script_(req, conn);
    if (conn.closed()) return Finish(fd);
  }
}

}  // namespace novu::testing
