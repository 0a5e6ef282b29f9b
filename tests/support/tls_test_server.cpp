// A TLS server on 127.0.0.1 for the Windows tests under Wine (a Linux
// program, as the stand-in service is): it shows a certificate of one kind,
// good or bad on purpose, and logs every request that reaches it, so that a
// test can tell that nothing was sent over a refused connection.
//
// Usage: novu-tls-test-server DIR KIND
//   DIR   holds the test's authority (ca.pem, ca.key; ca.der for a store),
//         made on the first start and reused after
//   KIND  good, self-signed, misnamed, expired or untrusted-ca; all but
//         self-signed and untrusted-ca are issued by DIR's authority to
//         "localhost"
// Prints the port on the first line of standard output; writes "request "
// and the request line to standard error for each request, and "closed"
// when a connection has ended; answers each request with 200 and a login
// reply. Ends on SIGTERM.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/system.h"
#include "support/test_certificates.h"
#include "support/tls_server.h"

namespace {

using namespace novu::testing;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// DIR's authority, made when it is not there yet.
Issued Authority(const std::string& dir) {
  const std::string certPem = ReadFile(dir + "/ca.pem"), keyPem = ReadFile(dir + "/ca.key");
  if (!certPem.empty() && !keyPem.empty()) {
    BIO* c = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    BIO* k = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    Issued ca{Key(PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr)),
              Cert(PEM_read_bio_X509(c, nullptr, nullptr, nullptr))};
    BIO_free(c);
    BIO_free(k);
    if (ca.key && ca.cert) return ca;
  }
  Issued ca = Issue("Autoridad de prueba NOVU", "", true, nullptr);
  WriteFile(dir + "/ca.key", KeyPem(ca.key.get()));
  WriteFile(dir + "/ca.der", Der(ca.cert.get()));
  WriteFile(dir + "/ca.pem", Pem(ca.cert.get()));
  return ca;
}

bool Serve(SSL* ssl) {
  std::string buffer;
  for (;;) {
    const std::string head = ReadTlsRequest(ssl, buffer);
    if (head.empty()) return false;
    std::fprintf(stderr, "request %s\n", head.substr(0, head.find("\r\n")).c_str());
    std::fflush(stderr);
    const std::string body =
        R"({"Msg":{"Acceso":"A","Cuentas":[{"rfc":"AAA010101AAA"}]},"token":"t"})";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    if (SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR KIND\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], kind = argv[2];
  std::signal(SIGPIPE, SIG_IGN);
  const Issued ca = Authority(dir);
  Issued id;
  if (kind == "good") {
    id = Issue("localhost", "DNS:localhost", false, &ca);
  } else if (kind == "self-signed") {
    id = Issue("localhost", "DNS:localhost", false, nullptr);
  } else if (kind == "misnamed") {
    id = Issue("otro.example", "DNS:otro.example", false, &ca);
  } else if (kind == "expired") {
    id = Issue("localhost", "DNS:localhost", false, &ca, -10 * 24 * 3600, -24 * 3600);
  } else if (kind == "untrusted-ca") {
    const Issued other = Issue("Otra autoridad", "", true, nullptr);
    id = Issue("localhost", "DNS:localhost", false, &other);
  } else {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate(ctx, id.cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, id.key.get()) != 1)
    return 1;
  int port = 0;
  const Socket listener = ListenLoopback(port);
  if (listener == kNoSocket) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  for (;;) {
    const Socket s = AcceptConnection(listener);
    if (s == kNoSocket) return 0;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, static_cast<int>(s));
    if (SSL_accept(ssl) == 1) {
      Serve(ssl);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    CloseSocket(s);
    std::fprintf(stderr, "closed\n");
    std::fflush(stderr);
  }
}
