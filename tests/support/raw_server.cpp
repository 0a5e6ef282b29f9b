/*
 * Runs one thread that accepts connections and one worker thread for each connection. A worker
 * cuts requests out of the byte stream, records them and hands them to the script, until the
 * script closes the connection or the client stops sending. The list of requests, the open sockets
 * and the workers are shared under mu_. Shutdown stops the acceptor first, then wakes the workers
 * by shutting down their sockets, then joins them.
 */
#include "support/raw_server.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace novu::testing {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void PassOn(int port, const RawRequest& r, RawConn& client) {
  std::string target = r.target;
  if (const std::size_t scheme = target.find("://"); scheme != std::string::npos)
    target = target.substr(target.find('/', scheme + 3));
  std::string out = r.method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.headers) {
    if (name.rfind("Proxy-", 0) != 0 && name != "Connection") out += name + ": " + value + "\r\n";
  }
  // The loop that reads the reply ends only when the peer stops sending, so the request asks for
  // the connection to be closed.
  out += "Connection: close\r\n\r\n" + r.body;
  const Socket s = ConnectLoopback(port);
  if (s == kNoSocket) return client.Close();
  for (std::size_t sent = 0; sent < out.size();) {
    const long n = SendSome(s, out.data() + sent, out.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[16384];
  long n;
  while ((n = ReceiveSome(s, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
  CloseSocket(s);
  client.Send(reply);
  client.Close();
}

const std::string* RawRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) return &v;
  }
  return nullptr;
}

int RawRequest::Count(const std::string& name) const {
  int n = 0;
  for (const auto& [k, v] : headers) n += SameName(k, name);
  return n;
}

bool RawConn::Send(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const long n = SendSome(socket_, bytes.data() + off, bytes.size() - off);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawConn::Reply(int status, const std::string& body, const std::string& extra_headers) {
  return Send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body);
}

// Only sets a flag: Serve checks it once the script returns and closes the socket through Finish.
void RawConn::Close() { closed_ = true; }

void RawConn::WaitForClose() {
  char b;
  while (ReceiveSome(socket_, &b, 1) > 0) {
  }
  Close();
}

RawServer::RawServer(Script script) : RawServer(std::move(script), nullptr) {}

RawServer::RawServer(Script script, Script onHead)
    : script_(std::move(script)), onHead_(std::move(onHead)) {
  listener_ = ListenLoopback(port_);
  if (listener_ == kNoSocket) throw std::runtime_error("raw server: cannot listen");
  // Started last, since the thread uses the listener at once; a throw above leaves no thread to
  // join.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  // Shutting the listener down wakes accept() on Linux but not on Windows;
  // a connection of our own wakes it everywhere.
  ShutdownSocket(listener_);
  const Socket wake = ConnectLoopback(port_);
  // Once the acceptor has ended, open_ and workers_ can grow no more.
  acceptor_.join();
  if (wake != kNoSocket) CloseSocket(wake);
  CloseSocket(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Socket s : open_)
      if (s != kNoSocket) ShutdownSocket(s);
    workers.swap(workers_);
  }
  // Joined without the lock, because workers take mu_ to record a request and to finish.
  for (auto& t : workers) t.join();
}

std::vector<RawRequest> RawServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void RawServer::AcceptLoop() {
  while (!stopping_) {
    const Socket s = AcceptConnection(listener_);
    // Checked again after accept, so the destructor's own connection is neither counted nor
    // served.
    if (stopping_) {
      if (s != kNoSocket) CloseSocket(s);
      return;
    }
    if (s == kNoSocket) continue;
    const int index = connections_++;
    std::lock_guard<std::mutex> lock(mu_);
    open_.push_back(s);
    workers_.emplace_back([this, s, index] { Serve(s, index); });
  }
}

// Clearing the entry and closing happen under one lock, so the destructor cannot shut down a
// socket number that has been reused.
void RawServer::Finish(Socket socket) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& s : open_)
    if (s == socket) s = kNoSocket;
  ShutdownSocket(socket);
  CloseSocket(socket);
}

void RawServer::Serve(Socket socket, int index) {
  // Outlives a single request: bytes past one body are the start of the next head.
  std::string buf;
  char chunk[65536];
  auto fill = [&]() {
    const long n = ReceiveSome(socket, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  for (;;) {
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return Finish(socket);
    }
    RawRequest req;
    req.connection = index;
    // For "GET / HTTP/1.1", "Host: a" and the blank line, end is 23 and head 27 bytes; the header
    // loop runs from 16 and stops at 25, before the blank line.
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
      // A line without a colon is kept whole as a name with an empty value.
      std::string value = colon == std::string::npos ? "" : h.substr(colon + 1);
      const auto first = value.find_first_not_of(' ');
      value = first == std::string::npos ? "" : value.substr(first);
      req.headers.emplace_back(h.substr(0, colon), value);
      pos = eol + 2;
    }
    if (onHead_) {
      RawConn conn(socket);
      onHead_(req, conn);
      if (conn.closed()) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          requests_.push_back(req);
        }
        return Finish(socket);
      }
    }
    const std::string* cl = req.Header("Content-Length");
    // Without a Content-Length the body counts as empty.
    const std::size_t want = cl ? std::strtoull(cl->c_str(), nullptr, 10) : 0;
    while (buf.size() < want) {
      // A request whose body breaks off here is not recorded.
      if (!fill()) return Finish(socket);
    }
    req.body = buf.substr(0, want);
    buf.erase(0, want);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded before the script runs, so a test that has the reply finds the request in
      // requests().
      requests_.push_back(req);
    }
    RawConn conn(socket);
    script_(req, conn);
    if (conn.closed()) return Finish(socket);
  }
}

int ClosedPort() {
  int port = 0;
  const Socket s = ListenLoopback(port);
  if (s == kNoSocket) throw std::runtime_error("raw server: cannot listen");
  // Closing the listener frees the port the system had just picked.
  CloseSocket(s);
  return port;
}

}  // namespace novu::testing
