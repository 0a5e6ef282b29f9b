#pragma once
// Starts the stand-in Dorvel service (dorvel-dev-server) on a free loopback
// port for one test, with its own accounts file and store, and stops it again.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace novu::testing {

struct TestAccount {
  std::string rfc;
};

class DevServer {
 public:
  // `accountsJson` is the whole accounts file; `extraArgs` go after the
  // required options (--fail-rfc RFC, --delay-ms N, ...).
  DevServer(const std::string& binary, const std::filesystem::path& workDir, const std::string& accountsJson,
            const std::vector<std::string>& extraArgs = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(workDir);
    const fs::path accounts = workDir / "accounts.json";
    std::ofstream(accounts) << accountsJson;
    store_ = workDir / "store";
    requestLog_ = workDir / "server.log";

    std::vector<std::string> args{binary, "--accounts", accounts.string(), "--store", store_.string(),
                                  "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, requestLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      close(out[0]);
      return;
    }
    // The first stdout line is the port.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }

  ~DevServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }

  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  bool Ok() const { return pid_ > 0 && port_ > 0; }
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& Store() const { return store_; }

  // Requests answered whose log line contains `what` (e.g. "POST
  // /api/dorvel/v4/login"). The service logs a request just after replying,
  // so this waits (up to a few seconds) for `expected` lines, then a moment
  // more for any surplus, and returns what it found.
  // Waits until the request log holds `n` lines containing `what` (lines
  // the service writes as a request arrives, like "held POST ..."); false
  // if that never happens within a minute, which only a broken run explains.
  bool WaitForLines(const std::string& what, int n) const {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Count(what) < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  int CountRequests(const std::string& what, int expected) const {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (Count(what) < expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    return Count(what);
  }

 private:
  int Count(const std::string& what) const {
    std::ifstream in(requestLog_);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.find(what) != std::string::npos) ++n;
    return n;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path store_;
  std::filesystem::path requestLog_;
};

// An accounts file with one login holding the given account RFCs.
inline std::string AccountsJson(const std::string& correo, const std::string& password,
                                const std::vector<std::string>& rfcs) {
  std::ostringstream s;
  s << R"({"logins":[{"correo":")" << correo << R"(","password":")" << password
    << R"(","acceso":"Pruebas","idacceso":"7","cuentas":[)";
  for (size_t i = 0; i < rfcs.size(); ++i) {
    if (i) s << ',';
    s << R"({"idcta":")" << i + 1 << R"(","rfc":")" << rfcs[i] << R"(","nombre":"Cuenta )" << i + 1 << R"("})";
  }
  s << "]}]}";
  return s.str();
}

// A minimal CFDI 3.3 with the given parties; `padTo` pads the file with a
// comment to at least that many bytes.
inline std::string Cfdi33(const std::string& emisor, const std::string& receptor, size_t padTo = 0) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\">"
                    "<cfdi:Emisor Rfc=\"" + emisor + "\"/><cfdi:Receptor Rfc=\"" + receptor + "\"/>"
                    "</cfdi:Comprobante>\n";
  if (xml.size() + 8 < padTo) xml += "<!--" + std::string(padTo - xml.size() - 8, 'x') + "-->\n";
  return xml;
}

}  // namespace novu::testing
