// HTTPS through the request layer against a TLS server on 127.0.0.1 with
// certificates made for the test: a certificate that is not trusted or not
// made out to the host is refused, and the refusal says why.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/dorvel.h"
#include "api/http.h"
#include "api/request_detail.h"
#include "support/raw_server.h"
#include "support/system.h"
#include "support/test_certificates.h"

namespace novu::api {
namespace {

using novu::api::detail::http_request;
using novu::testing::AcceptConnection;
using novu::testing::CloseSocket;
using novu::testing::kNoSocket;
using novu::testing::ListenLoopback;
using novu::testing::ShutdownSocket;
using novu::testing::Socket;
using novu::testing::UnsetEnv;

using novu::testing::Issue;
using novu::testing::Issued;
using novu::testing::Pem;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

// Serves one connection over TLS with `id`: completes the handshake if the
// client accepts it, then answers one request with `reply` (by default 200
// and "{}").
class TlsServer {
 public:
  explicit TlsServer(
      const Issued& id,
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}")
      : ctx_(SSL_CTX_new(TLS_server_method())), reply_(std::move(reply)) {
    Check(ctx_ && SSL_CTX_use_certificate(ctx_, id.cert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(ctx_, id.key.get()) == 1,
          "server context");
    listener_ = ListenLoopback(port_);
    Check(listener_ != kNoSocket, "listen");
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsServer() {
    ShutdownSocket(listener_);  // wakes accept() if no client came
    thread_.join();
    CloseSocket(listener_);
    SSL_CTX_free(ctx_);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string Base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }

 private:
  void Serve() {
    const Socket s = AcceptConnection(listener_);
    if (s == kNoSocket) return;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, static_cast<int>(s));
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buf[4096];
      int n;
      while (head.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0)
        head.append(buf, static_cast<std::size_t>(n));
      // The body too: a connection closed with bytes unread is reset, and the
      // reply with it.
      const std::size_t end = head.find("\r\n\r\n");
      const std::size_t length = head.find("Content-Length: ");
      const std::size_t want =
          end == std::string::npos || length == std::string::npos
              ? 0
              : end + 4 + std::strtoul(head.c_str() + length + 16, nullptr, 10);
      while (head.size() < want && (n = SSL_read(ssl, buf, sizeof buf)) > 0)
        head.append(buf, static_cast<std::size_t>(n));
      if (end != std::string::npos) {
        ++requests_;
        SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    CloseSocket(s);
  }

  SSL_CTX* ctx_;
  const std::string reply_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // OpenSSL writes to the socket with write(): a client that hung up on a
    // refused certificate would end this process instead of the exchange.
    std::signal(SIGPIPE, SIG_IGN);
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                          "no_proxy", "ALL_PROXY", "all_proxy"})
      UnsetEnv(v);
    testing::ResetLoginState();
  }
  void TearDown() override { testing::SetTrustedCertificates(""); }
};

TEST_F(TlsTest, UntrustedOrMisnamedCertificatesAreRefusedWithTheReason) {
  const Issued ca = Issue("Autoridad de prueba", "", true, nullptr);
  const std::string send = "send request:POST \"";
  const std::string login = "/api/dorvel/v4/login\": ";
  struct Case {
    const char* name;
    Issued id;
    bool trustCa;
    std::string cause;  // empty: the request goes through
  } cases[] = {
      {"self-signed", Issue("127.0.0.1", "IP:127.0.0.1", false, nullptr), false,
       "SSL peer certificate or SSH remote key was not OK (SSL certificate problem: self-signed "
       "certificate)"},
      {"issuer not trusted", Issue("127.0.0.1", "IP:127.0.0.1", false, &ca), false,
       "SSL peer certificate or SSH remote key was not OK (SSL certificate problem: unable to get "
       "local issuer certificate)"},
      {"made out to another host", Issue("otro.example", "DNS:otro.example", false, &ca), true,
       "SSL peer certificate or SSH remote key was not OK (SSL: no alternative certificate "
       "subject name matches target host name '127.0.0.1')"},
      {"trusted and made out to the host", Issue("127.0.0.1", "IP:127.0.0.1", false, &ca), true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SetTrustedCertificates(c.trustCa ? Pem(ca.cert.get()) : "");
    TlsServer server(c.id);
    SetServer(server.Base());
    const HttpReply r = http_request("POST", "/api/dorvel/v4/login", "{}", "");
    if (c.cause.empty()) {
      EXPECT_FALSE(r.err) << r.err.Text();
      EXPECT_EQ(r.value, "{}");
      EXPECT_EQ(server.requests(), 1);
    } else {
      EXPECT_EQ(r.err.Text(), send + server.Base() + login + c.cause);
      EXPECT_EQ(server.requests(), 0) << "nothing is sent over a refused connection";
    }
  }
}

// An https service that redirects to plain http, even on the same machine,
// would have the login's password travel unencrypted: the redirect is not
// followed, and the plain server hears nothing.
TEST_F(TlsTest, RedirectFromHttpsToHttpIsNotFollowed) {
  const Issued ca = Issue("Autoridad de prueba", "", true, nullptr);
  testing::SetTrustedCertificates(Pem(ca.cert.get()));
  novu::testing::RawServer plain(
      [](const novu::testing::RawRequest&, novu::testing::RawConn& c) { c.Reply(200, "{}"); });
  const std::string target = plain.base() + "/api/dorvel/v4/login";
  for (const char* code : {"301 Moved Permanently", "307 Temporary Redirect"}) {
    SCOPED_TRACE(code);
    TlsServer server(Issue("127.0.0.1", "IP:127.0.0.1", false, &ca),
                     std::string("HTTP/1.1 ") + code + "\r\nLocation: " + target +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    SetServer(server.Base());
    const HttpReply r = http_request("POST", "/api/dorvel/v4/login", R"({"pass":"x"})", "");
    EXPECT_EQ(r.err.Text(), "send request:POST \"" + server.Base() +
                                "/api/dorvel/v4/login\": redirect to \"" + target +
                                "\" not followed: it leaves https for an unencrypted connection");
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(plain.requests().empty());
  }
}

}  // namespace
}  // namespace novu::api
