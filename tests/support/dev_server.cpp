/*
 * Runs the service as a child process in a folder of its own and learns about it through two
 * channels: the port from the first line of its standard output, the requests from the file that
 * takes its standard error. The constructor writes the accounts, starts the process and reads the
 * port; a failed start or an unreadable port leaves 0, which Ok() reports. The waiting methods
 * poll that log. The functions at the end build accounts and invoices as text, inserting their
 * arguments unescaped.
 */
#include "support/dev_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/system.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace novu::testing {

DevServer::DevServer(const std::string& binary, const std::filesystem::path& workDir,
                     const std::string& accountsJson, const std::vector<std::string>& extraArgs) {
  std::filesystem::create_directories(workDir);
  // The temporary stream closes at the end of this statement, so the accounts are written out
  // before the process starts.
  std::ofstream(workDir / "accounts.json", std::ios::binary) << accountsJson;
  store_ = workDir / "store";
  requestLog_ = Utf8Of(workDir / "server.log");

  std::vector<std::string> args{
      "--accounts", PathArg(workDir / "accounts.json"), "--store", PathArg(store_), "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  RunOptions options;
  options.out = RunOptions::Out::kPipe;
  options.stderrFile = requestLog_;
  options.workDir = Utf8Of(workDir);
  process_ = std::make_unique<Process>(binary, args, std::move(options));
  if (!process_->Started()) return;
  // The first line the service prints is its port.
  const std::string line = process_->ReadLine();
  try {
    // stoi throws on a line with no leading number or one out of range; both end as port 0, like
    // an empty line.
    port_ = line.empty() ? 0 : std::stoi(line);
  } catch (const std::exception&) {
    port_ = 0;
  }
}

DevServer::~DevServer() {
  if (process_ && process_->Started()) Stop();
}

std::string DevServer::PathArg(const std::filesystem::path& path) {
  return ServicePath(Utf8Of(path));
}

int DevServer::Stop() { return process_ ? process_->Stop().status : -1; }

bool DevServer::WaitForLines(const std::string& what, int n) const {
  return WaitUntil([&] { return Count(what) >= n; });
}

int DevServer::CountRequests(const std::string& what, int expected) const {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // With 0 expected this loop ends at once, and the 50 ms below are all the time an unwanted
  // request has to show up.
  while (Count(what) < expected && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  return Count(what);
}

// Rereads the whole log on each call and counts lines, not occurrences: a line holding `what`
// twice adds one.
int DevServer::Count(const std::string& what) const {
  std::istringstream in(ReadAll(requestLog_));
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find(what) != std::string::npos) ++n;
  return n;
}

std::string DemoAccountsJson() {
  return ReadAll(NOVU_SOURCE_DIR "/tools/dev-server/demo-accounts.json");
}

std::string AccountsJson(const std::string& correo, const std::string& password,
                         const std::vector<std::string>& rfcs) {
  std::ostringstream s;
  s << R"({"logins":[{"correo":")" << correo << R"(","password":")" << password
    << R"(","acceso":"Pruebas","idacceso":"7","cuentas":[)";
  // Numbers start at 1: the RFCs A and B become idcta "1" with "Cuenta 1" and idcta "2" with
  // "Cuenta 2".
  for (size_t i = 0; i < rfcs.size(); ++i) {
    if (i) s << ',';
    s << R"({"idcta":")" << i + 1 << R"(","rfc":")" << rfcs[i] << R"(","nombre":"Cuenta )" << i + 1
      << R"("})";
  }
  s << "]}]}";
  return s.str();
}

std::string Cfdi33(const std::string& emisor, const std::string& receptor, size_t padTo) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\">"
      "<cfdi:Emisor Rfc=\"" +
      emisor + "\"/><cfdi:Receptor Rfc=\"" + receptor +
      "\"/>"
      "</cfdi:Comprobante>\n";
  // The comment's marks and line feed take 8 bytes: 300 bytes padded to 1000 get 692 x's and end
  // at exactly 1000. Comparing the sum keeps the unsigned subtraction from wrapping, as it would
  // with the default 0.
  if (xml.size() + 8 < padTo) xml += "<!--" + std::string(padTo - xml.size() - 8, 'x') + "-->\n";
  return xml;
}

std::string Cfdi40(const std::string& emisor, const std::string& receptor, const std::string& uuid,
                   size_t padTo) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\">"
      "<cfdi:Emisor Rfc=\"" +
      emisor + "\"/><cfdi:Receptor Rfc=\"" + receptor + "\"/>";
  if (!uuid.empty()) {
    xml +=
        "<cfdi:Complemento><tfd:TimbreFiscalDigital "
        "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" UUID=\"" +
        uuid + "\"/></cfdi:Complemento>";
  }
  xml += "</cfdi:Comprobante>\n";
  if (xml.size() + 8 < padTo) xml += "<!--" + std::string(padTo - xml.size() - 8, 'x') + "-->\n";
  return xml;
}

}  // namespace novu::testing
