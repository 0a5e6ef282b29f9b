// HTTPS through the request layer against a TLS server on 127.0.0.1 with
// certificates made for the test: a certificate that is not trusted or not
// made out to the host is refused, and the refusal says why.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/dorvel.h"
#include "api/http.h"
#include "support/environment.h"
#include "support/raw_server.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"
#include "transport_fixture.h"

namespace novu::api {
namespace {

using novu::testing::Issue;
using novu::testing::Issued;
using novu::testing::Pem;
using novu::testing::Post;
using novu::testing::TlsServer;

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // OpenSSL writes to the socket with write(): a client that hung up on a
    // refused certificate would end this process instead of the exchange.
    std::signal(SIGPIPE, SIG_IGN);
    novu::testing::ClearProxyVariables();
  }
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
    // Without the authority the system's certificates are trusted.
    const std::string trust = c.trustCa ? Pem(ca.cert.get()) : "";
    TlsServer server(c.id);
    const HttpReply r = Post(server.Base(), "/api/dorvel/v4/login", "{}", "", {}, trust);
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
  const std::string trust = Pem(ca.cert.get());
  novu::testing::RawServer plain(
      [](const novu::testing::RawRequest&, novu::testing::RawConn& c) { c.Reply(200, "{}"); });
  const std::string target = plain.base() + "/api/dorvel/v4/login";
  for (const char* code : {"301 Moved Permanently", "307 Temporary Redirect"}) {
    SCOPED_TRACE(code);
    TlsServer server(Issue("127.0.0.1", "IP:127.0.0.1", false, &ca),
                     std::string("HTTP/1.1 ") + code + "\r\nLocation: " + target +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The client's own trust: without it the connection would be refused
    // before the redirect was ever read.
    Client client(server.Base(), {}, trust);
    const LoginResult r = client.Login({"a@b.mx", "x"});
    EXPECT_EQ(r.err.Text(), "send request:POST \"" + server.Base() +
                                "/api/dorvel/v4/login\": redirect to \"" + target +
                                "\" not followed: it leaves https for an unencrypted connection");
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(plain.requests().empty());
  }
}

}  // namespace
}  // namespace novu::api
