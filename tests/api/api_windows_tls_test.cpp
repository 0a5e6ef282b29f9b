// Windows: the server's certificate is checked by the program itself, before
// anything of the request is sent, against the project's TLS test server
// (a Linux program under Wine) reached as "localhost": Wine's Schannel
// checks nothing, and it ignores IP addresses in certificates. The test
// authority is added to the current user's ROOT store of this test's own
// Wine prefix; each run makes a new one, so that an earlier run's trust
// counts for nothing.

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "api/dorvel.h"
#include "api/http.h"
#include "support/environment.h"
#include "support/process.h"
#include "support/system.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace novu::api {
namespace {

using novu::testing::Process;
using novu::testing::ReadAll;
using novu::testing::RunOptions;
using novu::testing::ServicePath;

constexpr const char* kLogin = "/api/dorvel/v4/login";

// One novu-tls-test-server showing a certificate of `kind`.
class TlsServer {
 public:
  TlsServer(const std::string& dir, const std::string& kind) : log_(dir + "\\" + kind + ".log") {
    RunOptions options;
    options.out = RunOptions::Out::kPipe;
    options.stderrFile = log_;
    process_ = std::make_unique<Process>(
        NOVU_TLS_TEST_SERVER, std::vector<std::string>{ServicePath(dir), kind}, std::move(options));
    const std::string line = process_->Started() ? process_->ReadLine() : std::string();
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~TlsServer() { process_->Stop(); }

  int Port() const { return port_; }
  std::string Base() const { return "https://localhost:" + std::to_string(port_); }
  // How many of the log's lines begin with `what`.
  int Lines(const std::string& what) const {
    std::istringstream in(ReadAll(log_));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(what, 0) == 0;
    return n;
  }
  // Waits, within a bound, for a connection to have ended.
  bool WaitClosed() const {
    return novu::testing::WaitUntil([this] { return Lines("closed") > 0; },
                                    std::chrono::seconds(30));
  }

 private:
  std::string log_;
  std::unique_ptr<Process> process_;
  int port_ = 0;
};

// The authority's certificate into the current user's ROOT store.
bool Trust(const std::string& der) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (!store) return false;
  const BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return added != FALSE;
}

// The login's request, straight through the transport, with the system's
// trust: the authority is trusted through the ROOT store alone.
HttpReply LogInAt(const TlsServer& server) {
  const std::string address = server.Base() + kLogin;
  return SendRequest({.method = "POST",
                      .address = address,
                      .payload = R"({"correo":"a@b.mx","pass":"secreto"})",
                      .token = {},
                      .rfc = {},
                      .trust = {},
                      .limits = {},
                      .secrets = {},
                      .head = nullptr});
}

TEST(WindowsTls, CertificatesAreCheckedBeforeAnythingIsSent) {
  novu::testing::ClearProxyVariables();
  novu::testing::TempFolder tmp;
  const std::string dir = tmp.path();
  const std::string untrusted = "not issued by an authority this computer trusts: ";

  // The authority is made by the first start of the server; a certificate
  // it issues is trusted only once it is in the ROOT store (the untrusted-ca
  // case shows the same certificate from an authority that is not).
  {
    TlsServer first(dir, "self-signed");
    ASSERT_GT(first.Port(), 0);
  }
  ASSERT_TRUE(Trust(ReadAll(dir + "\\ca.der")));

  struct Case {
    const char* kind;
    std::string why;  // the start of the reason; empty: accepted
  } cases[] = {
      {"self-signed", untrusted},
      {"untrusted-ca", untrusted},
      {"misnamed", "made out to another host: "},
      {"expired", "expired or not yet valid: "},
      {"good", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TlsServer server(dir, c.kind);
    ASSERT_GT(server.Port(), 0);
    if (c.why.empty()) {
      const HttpReply r = LogInAt(server);
      EXPECT_FALSE(r.err) << r.err.Text();
      EXPECT_EQ(server.Lines("request"), 1);
      continue;
    }
    const HttpReply r = LogInAt(server);
    const std::string start = "send request:POST \"" + server.Base() + kLogin +
                              "\": SSL peer certificate or SSH remote key was not OK (the "
                              "server's certificate was refused: " +
                              c.why;
    EXPECT_EQ(r.err.Text().rfind(start, 0), 0u) << r.err.Text();
    ASSERT_TRUE(server.WaitClosed());
    EXPECT_EQ(server.Lines("request"), 0) << "nothing is sent over a refused connection";
  }
}

}  // namespace
}  // namespace novu::api
