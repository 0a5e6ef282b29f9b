// The stand-in service as a real process on 127.0.0.1, driven through the
// API client the way the upload run drives the real service.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "api/dorvel.h"
#include "api/http.h"

namespace fs = std::filesystem;

namespace novu::dorvel {
namespace {

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string,
// so comparing with non-empty content also proves that the file exists.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts dorvel-dev-server on a free port with a fresh store; stops it with
// SIGTERM and records how it ended.
class DevServer {
 public:
  // By the time the constructor returns, the server has printed its port, so base() can be used at
  // once without polling.
  explicit DevServer(std::vector<std::string> extra = {}) {
    // Process id plus counter keeps the stores of parallel test processes and of several servers
    // in one process apart; the removal clears what an earlier process with the same id left.
    store_ = fs::temp_directory_path() /
             ("dorvel-store-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    fs::remove_all(store_);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {DORVEL_DEV_SERVER, "--accounts", DEMO_ACCOUNTS,
                                     "--store", store_.string(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // Setting DEV_SERVER_LOG to anything lets the server's stderr through when a test needs
      // tracing.
      if (!std::getenv("DEV_SERVER_LOG")) std::freopen("/dev/null", "w", stderr);
      // The pointers lead into the strings of `args`, which must stay unchanged until execv. If
      // execv fails, _exit ends the child without running the test program's own exit handlers.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, a child that dies before printing gives end of file
    // here; otherwise the read would wait forever.
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    // atoi gives 0 for an empty or non-numeric line, so a failed execv ends in the exception
    // below.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("dev server printed no port: " + line);
  }
  // A test may call Stop() itself; pid_ is then -1 and only the store is left to remove. The
  // error_code overload reports a failed removal without throwing from a destructor.
  ~DevServer() {
    if (pid_ > 0) Stop();
    std::error_code ec;
    fs::remove_all(store_, ec);
  }

  // SIGTERM; returns the exit status, or -1 if it did not exit within 5 s.
  int Stop() {
    ::kill(pid_, SIGTERM);
    // 500 polls 10 ms apart make the 5 s; with WNOHANG, waitpid returns 0 while the server still
    // runs.
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the id may be given to another process, so it must not be signalled again.
        pid_ = -1;
        // Death by a signal also counts as -1: a server that did not handle SIGTERM would not pass
        // for a clean stop.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const fs::path& store() const { return store_; }

 private:
  static inline int counter_ = 0;
  fs::path store_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// gtest builds a new fixture for each test, so each gets its own server and empty store. The login
// state and server address live outside the fixture and must be set again every time.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLoginState();
    SetServer(srv_.base());
  }
  DevServer srv_;
};

TEST_F(DevServerTest, Logins) {
  const LoginResult bad = Login({"demo@novu.mx", "wrong"});
  EXPECT_EQ(bad.err.Text().rfind("Error en Dorvel APIv4:{\"error\":", 0), 0u) << bad.err.Text();
  EXPECT_EQ(Login({"nadie@novu.mx", "demo1234"}).err.Text(), bad.err.Text())
      << "an unknown e-mail is not told apart from a wrong password";

  // The login without accounts keeps its password as a salted hash.
  EXPECT_EQ(Login({"sinacceso@novu.mx", "sin1234"}).err.Text(),
            "El Acceso 'SinAcceso' no tiene acceso a ninguna cuenta de dorvel ");
  // This login failed only for lack of accounts, yet its token was kept: the token is stored even
  // when Login returns an error.
  const std::string first_token = CurrentToken();
  EXPECT_FALSE(first_token.empty());

  const LoginResult ok = Login({"demo@novu.mx", "demo1234"});
  ASSERT_FALSE(ok.err) << ok.err.Text();
  EXPECT_EQ(ok.value.Msg.Acceso, "Demo");
  ASSERT_EQ(ok.value.Msg.Cuentas.size(), 2u);
  EXPECT_EQ(ok.value.Msg.Cuentas[0].Rfc, "AAA010101AAA");
  EXPECT_EQ(ok.value.Msg.Cuentas[1].Nombre, "Servicios Demo SC");
  EXPECT_NE(CurrentToken(), first_token) << "every login gets a fresh token";
}

TEST_F(DevServerTest, UploadsAreStoredOnceAndNeverOverwritten) {
  ASSERT_FALSE(Login({"demo@novu.mx", "demo1234"}).err);
  const std::string xml = "<cfdi:Comprobante Version=\"3.3\"/>";
  // The length, 8 characters plus 3 bytes, must be given: without it the string would end at the
  // NUL and the test would lose its binary bytes.
  const std::string pdf("%PDF-1.4\0\xff\x01", 11);

  AddResult r = AddCfdi("AAA010101AAA", {"F & 1", xml, pdf});
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value.Error, "");
  const fs::path dir = srv_.store() / "AAA010101AAA";
  EXPECT_EQ(ReadAll(dir / "F & 1.xml"), xml);
  EXPECT_EQ(ReadAll(dir / "F & 1.pdf"), pdf);

  // A refusal by the service arrives in value.Error while err stays empty; err is for requests
  // that failed as a whole.
  r = AddCfdi("AAA010101AAA", {"F & 1", "<otro/>", std::nullopt});
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_NE(r.value.Error.find("ya existe"), std::string::npos) << r.value.Error;
  EXPECT_EQ(ReadAll(dir / "F & 1.xml"), xml);
  EXPECT_EQ(ReadAll(dir / "F & 1.pdf"), pdf);

  // The same name in the other account is a different document.
  r = AddCfdi("BBB020202BBB", {"F & 1", "<b/>", std::nullopt});
  EXPECT_EQ(r.value.Error, "");
  EXPECT_TRUE(fs::exists(srv_.store() / "BBB020202BBB" / "F & 1.xml"));
  EXPECT_FALSE(fs::exists(srv_.store() / "BBB020202BBB" / "F & 1.pdf")) << "no PDF twin was sent";

  // An empty PDF is still a PDF: it is stored with 0 bytes, whereas nullopt above stored none.
  r = AddCfdi("AAA010101AAA", {"empty pdf", "<c/>", std::string()});
  EXPECT_EQ(r.value.Error, "");
  EXPECT_TRUE(fs::exists(dir / "empty pdf.pdf"));
  EXPECT_EQ(fs::file_size(dir / "empty pdf.pdf"), 0u);

  // Nothing but the stored documents is left behind (no temporary files).
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(srv_.store())) files += e.is_regular_file();
  // Three in the first account's upload folder beyond the first XML would be wrong: it holds two
  // XML and two PDF files, and the other account one XML, so 4 + 1.
  EXPECT_EQ(files, 5);
}

TEST_F(DevServerTest, RefusedUploads) {
  ASSERT_FALSE(Login({"demo@novu.mx", "demo1234"}).err);
  // Both kinds of slash are refused, and so is ".." anywhere in the name, even in "x..y", which
  // names no parent folder.
  for (const char* name : {"", "../escape", "a/b", "a\\b", "..", "x..y"}) {
    const AddResult r = AddCfdi("AAA010101AAA", {name, "<x/>", std::nullopt});
    ASSERT_FALSE(r.err) << name << ": " << r.err.Text();
    EXPECT_FALSE(r.value.Error.empty()) << name;
  }
  // The explicit length keeps the NUL; a plain literal would send the acceptable name "a".
  const AddResult nul = AddCfdi("AAA010101AAA", {std::string("a\0b", 3), "<x/>", std::nullopt});
  EXPECT_FALSE(nul.value.Error.empty());
  // "../escape" would land beside the store if joined to the store itself, and inside it if joined
  // to the account's folder, so both places are checked.
  EXPECT_FALSE(fs::exists(srv_.store().parent_path() / "escape.xml"));
  EXPECT_FALSE(fs::exists(srv_.store() / "escape.xml"));

  const AddResult foreign = AddCfdi("ZZZ990909ZZZ", {"F1", "<x/>", std::nullopt});
  EXPECT_NE(foreign.value.Error.find("ZZZ990909ZZZ"), std::string::npos) << foreign.value.Error;
  EXPECT_FALSE(fs::exists(srv_.store() / "ZZZ990909ZZZ"));

  testing::ResetLoginState();  // an empty token is unknown to the service
  const AddResult anon = AddCfdi("AAA010101AAA", {"F1", "<x/>", std::nullopt});
  EXPECT_EQ(anon.err.Text().rfind("Error en Dorvel APIv4:{\"error\":", 0), 0u) << anon.err.Text();
}

TEST(DevServerModesTest, SimulatedFailuresAndCleanStop) {
  DevServer srv({"--fail-rfc", "AAA010101AAA", "--refuse-rfc", "BBB020202BBB", "--delay-ms",
                 "200"});
  testing::ResetLoginState();
  SetServer(srv.base());
  ASSERT_FALSE(Login({"demo@novu.mx", "demo1234"}).err);

  // Only the lower bound is checked, since an upper one would depend on the machine's load.
  const auto start = std::chrono::steady_clock::now();
  const AddResult failed = AddCfdi("AAA010101AAA", {"F1", "<x/>", std::nullopt});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(failed.err.Text().rfind("Error en Dorvel APIv4:", 0), 0u) << failed.err.Text();
  // The error text ends in a space after the service's message, so a longer text than this one
  // proves that the message was not empty.
  EXPECT_GT(failed.err.Text().size(), std::string("Error en Dorvel APIv4: ").size());

  const AddResult refused = AddCfdi("BBB020202BBB", {"F1", "<x/>", std::nullopt});
  EXPECT_FALSE(refused.err) << refused.err.Text();
  EXPECT_FALSE(refused.value.Error.empty());
  EXPECT_FALSE(fs::exists(srv.store() / "AAA010101AAA" / "F1.xml"));
  EXPECT_FALSE(fs::exists(srv.store() / "BBB020202BBB" / "F1.xml"));

  EXPECT_EQ(srv.Stop(), 0);
}

// Numbers on the command line are whole numbers or refused: "--port x" once
// quietly listened on a random port.
TEST(DevServerModesTest, BadNumbersAreRefused) {
  const fs::path store = fs::temp_directory_path() / ("dorvel-store-args-" + std::to_string(::getpid()));
  const struct {
    const char* option;
    const char* value;
  } cases[] = {{"--port", "x"}, {"--port", "80x"}, {"--port", ""}, {"--port", "-1"}, {"--port", "65536"},
               {"--delay-ms", "soon"}, {"--delay-ms", "-5"}};
  for (const auto& c : cases) {
    // The quotes around the value pass the empty case on as an argument of its own; 2>&1 brings
    // the complaint into the pipe.
    const std::string cmd = std::string(DORVEL_DEV_SERVER) + " --accounts " + DEMO_ACCOUNTS + " --store '" +
                            store.string() + "' " + c.option + " '" + c.value + "' 2>&1 </dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns a wait status, not the exit code, hence the macros below.
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << c.option << " " << c.value;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.option << " " << c.value << ": " << out;
    EXPECT_NE(out.find(std::string(c.option) + " takes a number"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("'") + c.value + "'"), std::string::npos) << out;
  }
  std::error_code ec;
  fs::remove_all(store, ec);
}

}  // namespace
}  // namespace novu::dorvel
