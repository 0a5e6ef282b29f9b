#pragma once
// HTTPS on 127.0.0.1 with certificates of the test's own making (OpenSSL,
// Linux): one request read off a connection, and a server in the test's
// process for one connection. novu-tls-test-server, the same as a program
// of its own, is what the Windows tests under Wine start.

#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/system.h"
#include "support/test_certificates.h"

namespace novu::testing {

// Reads one HTTP request from `ssl`: its head, without the blank line that
// ends it, and then the body its Content-Length gives, so that closing the
// connection after the reply resets nothing. `buffer` keeps what was read
// beyond it. Empty when the connection ends first.
std::string ReadTlsRequest(SSL* ssl, std::string& buffer);

// Serves one connection over TLS with `id`: completes the handshake if the
// client accepts it, then answers one request with `reply` (by default 200
// and "{}"). Throws std::runtime_error when it cannot listen.
class TlsServer {
 public:
  explicit TlsServer(
      const Issued& id,
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string Base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Requests that arrived whole and were answered.
  int requests() const { return requests_.load(); }

 private:
  void Serve();

  SSL_CTX* ctx_;
  const std::string reply_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace novu::testing
