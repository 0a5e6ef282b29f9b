// dorvel-dev-server: a stand-in for the Dorvel service, for development,
// tests and the demo. It speaks the service's login and CFDI upload calls on
// loopback and keeps uploaded documents in a plain folder tree.

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// An account that a login may upload to. rfc is compared with an upload's X-Rfc header and also
// names the account's folder below the store, which is why LoadLogins restricts its characters.
struct Account {
  std::string idcta, rfc, nombre;
};

// One user of the accounts file. At least one of the two password fields is filled; when both are,
// PasswordMatches goes by the hash and ignores the plain one.
struct LoginEntry {
  std::string correo;
  std::string password;       // plain demo password, or empty
  std::string password_hash;  // "pbkdf2-sha256$<iterations>$<salt b64>$<key b64>", or empty
  std::string acceso, idacceso;
  std::vector<Account> cuentas;
};

// Settings from the command line. accounts_file and store have no default, and main refuses to
// start without them. The three RFC sets choose the accounts whose uploads fail on purpose; a
// delay_ms of 0 and an empty hold_file switch those waits off.
struct Options {
  std::string accounts_file;
  fs::path store;
  std::string host = "127.0.0.1";
  int port = 8089;
  std::set<std::string> fail_rfc, refuse_rfc, drop_rfc;
  int delay_ms = 0;
  fs::path hold_file;  // uploads wait, once received, until this file exists
};

// ---- passwords --------------------------------------------------------------

std::string Base64(std::string_view raw) {
  std::string out;
  novu::base64::Append(out, raw);
  return out;
}

// Applies to new hashes only. Each hash carries its own count, which PasswordMatches reads back,
// so changing this value leaves existing hashes usable.
constexpr int kHashIterations = 200000;

// Derives a 32-byte key with PBKDF2-HMAC-SHA256. The same password, salt and count give the same
// key, which is what PasswordMatches relies on; another digest or key length would make stored
// hashes stop matching.
std::string Pbkdf2(const std::string& password, const std::string& salt, int iterations) {
  unsigned char key[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key, key);
  return std::string(reinterpret_cast<char*>(key), sizeof key);
}

// Builds the four-field string that PasswordMatches takes apart. A fresh salt makes two hashes of
// one password differ, and since Base64 text contains no '$', the fields can be split without
// escaping.
std::string HashPassword(const std::string& password) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes");
  const std::string s(reinterpret_cast<char*>(salt), sizeof salt);
  const std::string key = Pbkdf2(password, s, kHashIterations);
  return "pbkdf2-sha256$" + std::to_string(kHashIterations) + "$" +
         Base64(std::string_view(reinterpret_cast<const char*>(salt), sizeof salt)) + "$" +
         Base64(key);
}

// The sizes must agree first, because CRYPTO_memcmp reads the same number of bytes from both. Its
// running time does not depend on where the contents differ.
bool SameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A malformed hash means no match; it does not fall back to the plain password. The given password
// is hashed again with the stored salt and count, and the resulting keys are compared.
bool PasswordMatches(const LoginEntry& l, const std::string& given) {
  if (!l.password_hash.empty()) {
    std::vector<std::string> parts;
    std::stringstream ss(l.password_hash);
    for (std::string p; std::getline(ss, p, '$');) parts.push_back(p);
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
    // atoi gives 0 for text that is not a number, so the check below refuses that along with zero
    // and negative counts.
    const int iterations = std::atoi(parts[1].c_str());
    const auto salt = novu::base64::Decode(parts[2]);
    const auto key = novu::base64::Decode(parts[3]);
    if (iterations <= 0 || !salt || !key) return false;
    return SameBytes(Pbkdf2(given, *salt, iterations), *key);
  }
  return !l.password.empty() && SameBytes(l.password, given);
}

// ---- accounts file ------------------------------------------------------------

std::string Str(const json& o, const char* key) {
  if (!o.contains(key) || o.at(key).is_null()) return {};
  return o.at(key).get<std::string>();
}

// Reads and checks the whole file before returning. The first bad entry throws, as do malformed
// JSON and a missing "logins", and main then exits before opening a port.
std::vector<LoginEntry> LoadLogins(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const json doc = json::parse(in);
  std::vector<LoginEntry> out;
  for (const json& l : doc.at("logins")) {
    LoginEntry e;
    e.correo = Str(l, "correo");
    e.password = Str(l, "password");
    e.password_hash = Str(l, "password_hash");
    e.acceso = Str(l, "acceso");
    e.idacceso = Str(l, "idacceso");
    if (e.correo.empty()) throw std::runtime_error("a login has no \"correo\"");
    if (e.password.empty() && e.password_hash.empty())
      throw std::runtime_error("login " + e.correo + " has neither password nor password_hash");
    if (l.contains("cuentas")) {
      for (const json& c : l.at("cuentas")) {
        Account a{Str(c, "idcta"), Str(c, "rfc"), Str(c, "nombre")};
        // The RFC names a folder of the store.
        if (a.rfc.empty() || a.rfc.find_first_of("/\\") != std::string::npos ||
            a.rfc.find("..") != std::string::npos || a.rfc.find('\0') != std::string::npos)
          throw std::runtime_error("login " + e.correo + " has an unusable rfc");
        e.cuentas.push_back(std::move(a));
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// ---- service ------------------------------------------------------------------

std::string RandomToken() {
  // 24 random bytes become 48 hex digits, high half first: the byte 0xa7 gives 'a' (10) and then
  // '7'.
  unsigned char b[24];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) {
    t += kHex[c >> 4];
    t += kHex[c & 15];
  }
  return t;
}

// The name becomes a file name in Store, so separators, NUL and any ".." are refused, even inside
// a name such as "a..b". The explicit length 3 keeps the NUL in the search set; without it the
// literal would end there.
bool UsableName(const std::string& n) {
  return !n.empty() && n.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
         n.find("..") == std::string::npos;
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffered bytes, so a disk error that shows up only at that point is still
  // caught by the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Answers the two calls for all server threads through one shared object. Login hands out a token
// and Upload looks it up to learn which accounts the caller has. opt_ and logins_ do not change
// after construction and are read without a lock; mu_ guards tokens_, and store_mu_ guards the
// moment files get their final names.
class Service {
 public:
  Service(Options opt, std::vector<LoginEntry> logins)
      : opt_(std::move(opt)), logins_(std::move(logins)) {}

  void Login(const httplib::Request& req, httplib::Response& res) {
    json body;
    try {
      body = json::parse(req.body);
    } catch (const json::exception& e) {
      Reply(res, 400, {{"error", std::string("cuerpo JSON no válido: ") + e.what()}});
      return;
    }
    // is_object comes first because value() throws on anything but an object. A missing field
    // comes back as null, fails is_string and gets the same 400 as a field of the wrong type.
    if (!body.is_object() || !body.value("correo", json()).is_string() ||
        !body.value("pass", json()).is_string()) {
      Reply(res, 400, {{"error", "se esperaban \"correo\" y \"pass\" como texto"}});
      return;
    }
    const std::string correo = body["correo"], pass = body["pass"];
    const LoginEntry* found = nullptr;
    for (const auto& l : logins_) {
      // The loop runs to the end, so if two entries share a correo, the later one counts.
      if (l.correo == correo) found = &l;
    }
    // An unknown correo and a wrong password get the same reply, so the client cannot tell which
    // of them was wrong.
    if (!found || !PasswordMatches(*found, pass)) {
      Reply(res, 401, {{"error", "correo o contraseña incorrectos"}});
      return;
    }
    const std::string token = RandomToken();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A login adds a token without ending earlier ones, so several sessions of one user work
      // side by side. Tokens last until the process ends.
      tokens_[token] = found;
    }
    json cuentas = json::array();
    for (const auto& c : found->cuentas)
      cuentas.push_back({{"idcta", c.idcta}, {"rfc", c.rfc}, {"nombre", c.nombre}});
    Reply(
        res, 200,
        {{"Msg", {{"idacceso", found->idacceso}, {"acceso", found->acceso}, {"Cuentas", cuentas}}},
         {"error", ""},
         {"token", token}});
  }

  // Runs its steps in a fixed order: waits, token, account ownership, simulated failures, then the
  // body. Problems with the request's form or token get a 4xx status, while refusals about an
  // account or a document come as 200 with a filled "error", so a client has to look at both.
  void Upload(const httplib::Request& req, httplib::Response& res) {
    if (!opt_.hold_file.empty()) {
      // Tests wait for this line to know an upload is on the wire, and let
      // it go on by creating the file.
      const std::string line =
          "held " + req.method + " " + req.path + " rfc=" + req.get_header_value("X-Rfc") + "\n";
      // The line goes out in one call, so lines from uploads held at the same time do not mix, and
      // the flush makes it visible before the wait begins.
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      std::error_code ec;
      // Each held upload occupies a server thread until the file appears. The error_code form
      // makes a failed lookup count as "not there yet" instead of throwing.
      while (!fs::exists(opt_.hold_file, ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Comes before the token check, so refused uploads are delayed as well.
    if (opt_.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(opt_.delay_ms));
    const LoginEntry* login = nullptr;
    {
      // The lock covers just the lookup. The pointer stays valid afterwards because logins_ is
      // never resized.
      std::lock_guard<std::mutex> lock(mu_);
      auto it = tokens_.find(req.get_header_value("X-Token"));
      if (it != tokens_.end()) login = it->second;
    }
    if (!login) {
      Reply(res, 401, {{"error", "token no válido; inicie sesión de nuevo"}});
      return;
    }
    const std::string rfc = req.get_header_value("X-Rfc");
    bool owns = false;
    for (const auto& c : login->cuentas) owns = owns || c.rfc == rfc;
    if (!owns) {
      Reply(res, 200,
            {{"msg", ""},
             {"error", "el acceso '" + login->acceso + "' no tiene la cuenta '" + rfc + "'"}});
      return;
    }
    // The simulated failures come after the ownership check and before the body is parsed, so they
    // strike whatever the body holds. An RFC in several sets gets the first match: fail, then
    // drop, then refuse.
    if (opt_.fail_rfc.count(rfc)) {
      res.status = 500;
      res.set_content("falla simulada del servicio para la cuenta " + rfc, "text/plain");
      return;
    }
    if (opt_.drop_rfc.count(rfc)) {
      // Half of a reply, then the connection closes: the client must see a
      // broken transfer, not a short answer.
      const std::string body = R"({"msg":"CFDI guardado","error":""})";
      res.status = 200;
      // The provider runs after Upload has returned, so it holds its own copy of body. The full
      // length of 34 bytes is announced, 17 are sent, and returning false then breaks off the
      // transfer.
      res.set_content_provider(body.size(), "application/json",
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body.data(), body.size() / 2);
                                 return false;
                               });
      return;
    }
    if (opt_.refuse_rfc.count(rfc)) {
      Reply(res, 200, {{"msg", ""}, {"error", "CFDI rechazado (simulado) por la cuenta " + rfc}});
      return;
    }

    json body;
    try {
      body = json::parse(req.body);
    } catch (const json::exception& e) {
      Reply(res, 400, {{"error", std::string("cuerpo JSON no válido: ") + e.what()}});
      return;
    }
    // A body that is not an object turns all three into null, which the check below answers with
    // 400. Only pdfb64 may be null or absent: a CFDI can come without its PDF.
    const json name_j = body.is_object() ? body.value("name", json()) : json();
    const json xml_j = body.is_object() ? body.value("xmlb64", json()) : json();
    const json pdf_j = body.is_object() ? body.value("pdfb64", json()) : json();
    if (!name_j.is_string() || !xml_j.is_string() || !(pdf_j.is_null() || pdf_j.is_string())) {
      Reply(res, 400, {{"error", "se esperaban \"name\", \"xmlb64\" y \"pdfb64\""}});
      return;
    }
    const std::string name = name_j.get<std::string>();
    if (!UsableName(name)) {
      Reply(res, 200, {{"msg", ""}, {"error", "nombre de CFDI no válido: '" + name + "'"}});
      return;
    }
    const auto xml = novu::base64::Decode(xml_j.get<std::string>());
    std::optional<std::string> pdf;
    if (pdf_j.is_string()) pdf = novu::base64::Decode(pdf_j.get<std::string>());
    // An empty pdf means either that none was sent or that decoding failed; looking at pdf_j again
    // tells the two apart.
    if (!xml || (pdf_j.is_string() && !pdf)) {
      Reply(res, 400, {{"error", "base64 no válido en \"xmlb64\" o \"pdfb64\""}});
      return;
    }

    std::string error;
    try {
      // Store reports an existing name by returning a text, which goes out as 200, and a disk
      // failure by throwing, which becomes 500.
      error = Store(rfc, name, *xml, pdf);
    } catch (const std::exception& e) {
      Reply(res, 500, {{"error", std::string("no se pudo guardar el CFDI: ") + e.what()}});
      return;
    }
    if (!error.empty()) {
      Reply(res, 200, {{"msg", ""}, {"error", error}});
      return;
    }
    Reply(res, 200, {{"msg", "CFDI '" + name + "' guardado en la cuenta " + rfc}, {"error", ""}});
  }

 private:
  static void Reply(httplib::Response& res, int status, const json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  }

  // Writes both documents beside their final names, then renames them in
  // under the lock, so a reader sees whole files or none and an upload of an
  // existing name replaces nothing.
  std::string Store(const std::string& rfc, const std::string& name, const std::string& xml,
                    const std::optional<std::string>& pdf) {
    const fs::path dir = opt_.store / rfc;
    fs::create_directories(dir);
    const fs::path xml_final = dir / (name + ".xml");
    const fs::path pdf_final = dir / (name + ".pdf");
    // The random tag keeps simultaneous uploads of one name from sharing temporary files, so the
    // slow writing can happen outside the lock. Staying in the target folder keeps the later
    // rename within one file system.
    const std::string tag = ".tmp-" + RandomToken();
    const fs::path xml_tmp = dir / (tag + ".xml");
    const fs::path pdf_tmp = dir / (tag + ".pdf");
    // Removes leftover temporary files on every way out, including the duplicate return and
    // exceptions. After a successful rename, or when no PDF came, there is nothing under that name
    // and the removal does nothing.
    struct Cleanup {
      fs::path a, b;
      ~Cleanup() {
        std::error_code ec;
        fs::remove(a, ec);
        fs::remove(b, ec);
      }
    } cleanup{xml_tmp, pdf_tmp};
    WriteFile(xml_tmp, xml);
    if (pdf) WriteFile(pdf_tmp, *pdf);

    std::lock_guard<std::mutex> lock(store_mu_);
    // The check and the renames share one lock; otherwise two uploads of one name could both find
    // it free, and the second rename would replace the first file. Either file alone makes the
    // name taken.
    if (fs::exists(xml_final) || fs::exists(pdf_final))
      return "el CFDI '" + name + "' ya existe en la cuenta " + rfc;
    // The PDF goes in first: should the XML's rename then fail, the PDF is
    // taken out again, and the upload left nothing. A stored XML always has
    // its PDF (when it came with one) beside it.
    std::error_code ec;
    if (pdf) {
      fs::rename(pdf_tmp, pdf_final, ec);
      if (ec) throw std::runtime_error("cannot store " + pdf_final.string() + ": " + ec.message());
    }
    fs::rename(xml_tmp, xml_final, ec);
    if (ec) {
      std::error_code ignored;
      if (pdf) fs::remove(pdf_final, ignored);
      throw std::runtime_error("cannot store " + xml_final.string() + ": " + ec.message());
    }
    return {};
  }

  Options opt_;
  std::vector<LoginEntry> logins_;
  std::mutex mu_;
  // Points into logins_, so that vector must not be changed while tokens exist.
  std::map<std::string, const LoginEntry*> tokens_;
  std::mutex store_mu_;
};

void Usage() {
  std::fputs(
      "usage: dorvel-dev-server --accounts FILE --store DIR [--host 127.0.0.1] [--port 8089]\n"
      "                         [--fail-rfc RFC]... [--refuse-rfc RFC]... [--delay-ms N]\n"
      "                         [--drop-rfc RFC]... [--hold-file FILE]\n"
      "       dorvel-dev-server --hash-password   (reads a password on stdin, prints its hash)\n",
      stderr);
}

// A whole decimal number from 0 to `max`, digits only: "x", "80x" or "" are
// refused rather than read as 0, which would quietly pick a random port.
bool ParseCount(const std::string& text, int max, int& out) {
  // Nine digits at most keep v within an int: 999999999 is below 2147483647. The limit counts
  // leading zeros too. On failure `out` keeps its old value.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // The logger calls this from several server threads, so it uses localtime_r with its own tm
  // rather than localtime's shared one.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i onto it, so the loop skips it and the error
    // messages below can print it as argv[i]. An option with nothing after it ends the program
    // with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--accounts")
      opt.accounts_file = value();
    else if (a == "--store")
      opt.store = value();
    else if (a == "--host")
      opt.host = value();
    else if (a == "--port") {
      if (!ParseCount(value(), 65535, opt.port)) {
        std::fprintf(stderr, "dorvel-dev-server: --port takes a number from 0 to 65535, not '%s'\n",
                     argv[i]);
        return 2;
      }
    } else if (a == "--hold-file")
      opt.hold_file = value();
    else if (a == "--fail-rfc")
      opt.fail_rfc.insert(value());
    else if (a == "--refuse-rfc")
      opt.refuse_rfc.insert(value());
    else if (a == "--drop-rfc")
      opt.drop_rfc.insert(value());
    else if (a == "--delay-ms") {
      if (!ParseCount(value(), 600000, opt.delay_ms)) {
        std::fprintf(stderr,
                     "dorvel-dev-server: --delay-ms takes a number from 0 to 600000, not '%s'\n",
                     argv[i]);
        return 2;
      }
    } else if (a == "--hash-password") {
      std::string pw;
      std::getline(std::cin, pw);
      std::cout << HashPassword(pw) << "\n";
      return 0;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "dorvel-dev-server: unknown argument %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (opt.accounts_file.empty() || opt.store.empty() || opt.port < 0 || opt.port > 65535) {
    Usage();
    return 2;
  }

  std::vector<LoginEntry> logins;
  try {
    logins = LoadLogins(opt.accounts_file);
    fs::create_directories(opt.store);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorvel-dev-server: %s\n", e.what());
    return 2;
  }

  // Signals are taken by one thread with sigwait; block them everywhere else
  // before any server thread exists.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit the signal mask, so this has to come before the waiter and the server's
  // threads start. A thread with the signals unblocked could receive one and end the process
  // without the orderly stop below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Service service(opt, std::move(logins));
  httplib::Server svr;
  svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
  svr.set_keep_alive_max_count(10000);
  // Without it, replies written in two pieces wait on delayed ACKs.
  svr.set_tcp_nodelay(true);
  // 256 MiB for the request body. Base64 turns 3 bytes into 4 characters, so that leaves room for
  // roughly 192 MiB of XML and PDF together.
  svr.set_payload_max_length(std::size_t{256} << 20);
  std::atomic<int> in_flight{0};
  // Counts a request for as long as its handler runs. The destructor lowers the count on early
  // returns and exceptions too; a count left too high would keep the waiter from ever ending the
  // process.
  struct InFlight {
    std::atomic<int>& n;
    explicit InFlight(std::atomic<int>& c) : n(c) { ++n; }
    ~InFlight() { --n; }
  };
  svr.Post("/api/dorvel/v4/login", [&](const httplib::Request& q, httplib::Response& r) {
    InFlight busy(in_flight);
    service.Login(q, r);
  });
  svr.Post("/api/dorvel/v4/cfdi", [&](const httplib::Request& q, httplib::Response& r) {
    InFlight busy(in_flight);
    service.Upload(q, r);
  });
  // One line per request; tokens and passwords never appear.
  svr.set_logger([](const httplib::Request& q, const httplib::Response& r) {
    std::string line = Now() + " " + q.remote_addr + " " + q.method + " " + q.path + " " +
                       std::to_string(r.status) + " in=" + std::to_string(q.body.size()) +
                       " out=" + std::to_string(r.body.size());
    const std::string rfc = q.get_header_value("X-Rfc");
    if (!rfc.empty()) line += " rfc=" + rfc;
    line += "\n";
    // Writing the finished line in one call keeps the lines of parallel requests apart.
    std::fwrite(line.data(), 1, line.size(), stderr);
  });

  int port = opt.port;
  // Port 0 asks the system for any free port. Both ways of binding report failure as port 0, which
  // is then no longer a possible result of success.
  if (port == 0) {
    port = svr.bind_to_any_port(opt.host.c_str());
    if (port < 0) port = 0;
  } else if (!svr.bind_to_port(opt.host.c_str(), port)) {
    port = 0;
  }
  if (port == 0) {
    std::fprintf(stderr, "dorvel-dev-server: cannot listen on %s:%d\n", opt.host.c_str(), opt.port);
    return 1;
  }
  // The port is the only thing printed to stdout here, so a program that started the server with
  // --port 0 can read it from there; messages and the request log go to stderr.
  std::printf("%d\n", port);
  std::fflush(stdout);
  std::fprintf(stderr, "dorvel-dev-server: listening on http://%s:%d, store %s\n", opt.host.c_str(),
               port, opt.store.string().c_str());

  // These tell the two endings apart: stopping is set when a signal asked for the end,
  // listen_ended when the accept loop has returned for whatever reason.
  std::atomic<bool> stopping{false}, listen_ended{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    if (listen_ended) return;  // woken by main after listening failed
    stopping = true;
    // A signal that lands before the accept loop runs would be lost by a
    // stop() made too early; wait for the loop to be up first.
    while (!listen_ended && !svr.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    svr.stop();
    // Let requests in progress finish, so no store write is cut short; idle
    // keep-alive connections are not waited for.
    for (int quiet = 0; quiet < 5;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      quiet = in_flight.load() == 0 ? quiet + 1 : 0;
    }
    std::fputs("dorvel-dev-server: stopped\n", stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    // Ends the process from this thread while main may still be waiting for idle connections.
    // _Exit runs no destructors and does not promise to flush streams, hence the explicit flushes
    // before it.
    std::_Exit(0);
  });
  svr.listen_after_bind();
  listen_ended = true;
  if (!stopping) {
    std::fprintf(stderr, "dorvel-dev-server: the server stopped listening\n");
    // The waiter still sits in sigwait and join would block forever. This signal wakes it, and
    // with listen_ended already set it returns at once, so main can report the failure with status
    // 1.
    kill(getpid(), SIGTERM);
    waiter.join();
    return 1;
  }
  waiter.join();  // ends the process
  return 0;
}
