#pragma once
// The stand-in Dorvel service (dorvel-dev-server) on a free loopback port for
// one test, with its own accounts file and store, stopped again at the end.
// On Windows the tests run under Wine and start the Linux build of the
// service, which Wine runs as a native program.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace novu::testing {

class DevServer {
 public:
  // `workDir` is made and holds accounts.json (`accountsJson`, the whole
  // file), the store and server.log, the service's request log. `extraArgs`
  // go after the required options (--fail-rfc RFC, --delay-ms N, ...).
  DevServer(const std::string& binary, const std::filesystem::path& workDir,
            const std::string& accountsJson, const std::vector<std::string>& extraArgs = {});
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;
  ~DevServer();

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& Store() const { return store_; }
  // `path` in the form the service reads: an option's value such as
  // --hold-file names a file through this.
  static std::string PathArg(const std::filesystem::path& path);

  // Asks the service to end; its exit status, -1 when it did not exit.
  int Stop();

  // Waits until the request log holds `n` lines containing `what` (lines the
  // service writes as a request arrives, like "held POST ..."); false if that
  // never happens within a minute, which only a broken run explains.
  bool WaitForLines(const std::string& what, int n) const;
  // Requests answered whose log line contains `what` (e.g. "POST
  // /api/dorvel/v4/login"). The service logs a request just after replying,
  // so this waits (up to a few seconds) for `expected` lines, then a moment
  // more for any surplus, and returns what it found.
  int CountRequests(const std::string& what, int expected) const;

 private:
  int Count(const std::string& what) const;

  std::unique_ptr<Process> process_;
  int port_ = 0;
  std::filesystem::path store_;
  std::string requestLog_;
};

// The demo's accounts file (tools/dev-server/demo-accounts.json): the
// logins the README's demo and the window's tests use.
std::string DemoAccountsJson();

// An accounts file with one login holding the given account RFCs.
std::string AccountsJson(const std::string& correo, const std::string& password,
                         const std::vector<std::string>& rfcs);

// A minimal CFDI 3.3 with the given parties; `padTo` pads the file with a
// comment to at least that many bytes.
std::string Cfdi33(const std::string& emisor, const std::string& receptor, size_t padTo = 0);

// A minimal CFDI 4.0 with the given parties, stamped with `uuid` unless it is
// empty; `padTo` as for Cfdi33, so that two copies can differ in their bytes.
std::string Cfdi40(const std::string& emisor, const std::string& receptor, const std::string& uuid,
                   size_t padTo = 0);

}  // namespace novu::testing
