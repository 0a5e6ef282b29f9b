/*
 * Answers one HTTPS request from inside the test's process. The constructor loads the certificate,
 * opens the listener and starts a thread, which accepts a single client, reads its request through
 * ReadTlsRequest and writes the fixed reply. The destructor wakes and joins that thread before
 * releasing the listener and context they share.
 */
#include "support/tls_server.h"

#include <openssl/err.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace novu::testing {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

}  // namespace

std::string ReadTlsRequest(SSL* ssl, std::string& buffer) {
  char chunk[16384];
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return std::string();
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::size_t length = 0;
  std::string head = buffer.substr(0, end);
  // The leading line break keeps the name from matching the tail of a longer header name.
  for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    if (const auto at = head.find(name); at != std::string::npos)
      length = std::strtoul(head.c_str() + at + std::char_traits<char>::length(name), nullptr, 10);
  }
  // With the blank line at 40 and a Content-Length of 5, the request ends at 40 + 4 + 5 = 49
  // bytes.
  while (buffer.size() < end + 4 + length) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return std::string();
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  buffer.erase(0, end + 4 + length);
  return head;
}

TlsServer::TlsServer(const Issued& id, std::string reply)
    : ctx_(SSL_CTX_new(TLS_server_method())), reply_(std::move(reply)) {
  Check(ctx_ && SSL_CTX_use_certificate(ctx_, id.cert.get()) == 1 &&
            SSL_CTX_use_PrivateKey(ctx_, id.key.get()) == 1,
        "server context");
  listener_ = ListenLoopback(port_);
  Check(listener_ != kNoSocket, "listen");
  thread_ = std::thread([this] { Serve(); });
}

TlsServer::~TlsServer() {
  ShutdownSocket(listener_);  // wakes accept() if no client came
  thread_.join();
  CloseSocket(listener_);
  SSL_CTX_free(ctx_);
}

void TlsServer::Serve() {
  const Socket s = AcceptConnection(listener_);
  if (s == kNoSocket) return;
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, static_cast<int>(s));
  if (SSL_accept(ssl) == 1) {
    std::string buffer;
    if (!ReadTlsRequest(ssl, buffer).empty()) {
      // Counted before the reply goes out, so a client that has read the reply finds its request
      // in requests().
      ++requests_;
      SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ERR_clear_error();
  CloseSocket(s);
}

}  // namespace novu::testing
