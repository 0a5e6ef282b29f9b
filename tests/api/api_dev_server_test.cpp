// The stand-in service as a real process on 127.0.0.1, driven through the
// API client the way the upload run drives the real service.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "api/http.h"
#include "support/dev_server.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace novu::api {
namespace {

using novu::testing::ReadAll;

// The service with the demo logins in a folder of its own.
class DevServer {
 public:
  explicit DevServer(const std::vector<std::string>& extra = {})
      : server_(DORVEL_DEV_SERVER, novu::testing::U8Path(tmp_.path()),
                novu::testing::DemoAccountsJson(), extra) {
    if (!server_.Ok()) throw std::runtime_error("the stand-in service did not start");
  }
  // The service's exit status after it was asked to stop.
  int Stop() { return server_.Stop(); }
  std::string base() const { return server_.Url(); }
  const fs::path& store() const { return server_.Store(); }

 private:
  novu::testing::TempFolder tmp_;
  novu::testing::DevServer server_;
};

class DevServerTest : public ::testing::Test {
 protected:
  DevServer srv_;
  Client client_{srv_.base()};
};

TEST_F(DevServerTest, Logins) {
  const LoginResult bad = client_.Login({"demo@novu.mx", "wrong"});
  EXPECT_EQ(bad.err.Text().rfind("Error en Dorvel APIv4:{\"error\":", 0), 0u) << bad.err.Text();
  EXPECT_EQ(client_.Login({"nadie@novu.mx", "demo1234"}).err.Text(), bad.err.Text())
      << "an unknown e-mail is not told apart from a wrong password";

  // The login without accounts keeps its password as a salted hash.
  EXPECT_EQ(client_.Login({"sinacceso@novu.mx", "sin1234"}).err.Text(),
            "El Acceso 'SinAcceso' no tiene acceso a ninguna cuenta de dorvel ");
  const std::string first_token = client_.Token();
  EXPECT_FALSE(first_token.empty());

  const LoginResult ok = client_.Login({"demo@novu.mx", "demo1234"});
  ASSERT_FALSE(ok.err) << ok.err.Text();
  EXPECT_EQ(ok.value.Msg.Acceso, "Demo");
  ASSERT_EQ(ok.value.Msg.Cuentas.size(), 2u);
  EXPECT_EQ(ok.value.Msg.Cuentas[0].Rfc, "AAA010101AAA");
  EXPECT_EQ(ok.value.Msg.Cuentas[1].Nombre, "Servicios Demo SC");
  EXPECT_NE(client_.Token(), first_token) << "every login gets a fresh token";
}

TEST_F(DevServerTest, UploadsAreStoredOnceAndNeverOverwritten) {
  ASSERT_FALSE(client_.Login({"demo@novu.mx", "demo1234"}).err);
  const std::string xml = "<cfdi:Comprobante Version=\"3.3\"/>";
  const std::string pdf("%PDF-1.4\0\xff\x01", 11);

  AddResult r = client_.AddCfdi("AAA010101AAA", {"F & 1", xml, pdf});
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value.Error, "");
  const fs::path dir = srv_.store() / "AAA010101AAA";
  EXPECT_EQ(ReadAll(dir / "F & 1.xml"), xml);
  EXPECT_EQ(ReadAll(dir / "F & 1.pdf"), pdf);

  r = client_.AddCfdi("AAA010101AAA", {"F & 1", "<otro/>", std::nullopt});
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_NE(r.value.Error.find("ya existe"), std::string::npos) << r.value.Error;
  EXPECT_EQ(ReadAll(dir / "F & 1.xml"), xml);
  EXPECT_EQ(ReadAll(dir / "F & 1.pdf"), pdf);

  // The same name in the other account is a different document.
  r = client_.AddCfdi("BBB020202BBB", {"F & 1", "<b/>", std::nullopt});
  EXPECT_EQ(r.value.Error, "");
  EXPECT_TRUE(fs::exists(srv_.store() / "BBB020202BBB" / "F & 1.xml"));
  EXPECT_FALSE(fs::exists(srv_.store() / "BBB020202BBB" / "F & 1.pdf")) << "no PDF twin was sent";

  r = client_.AddCfdi("AAA010101AAA", {"empty pdf", "<c/>", std::string()});
  EXPECT_EQ(r.value.Error, "");
  EXPECT_TRUE(fs::exists(dir / "empty pdf.pdf"));
  EXPECT_EQ(fs::file_size(dir / "empty pdf.pdf"), 0u);

  // Nothing but the stored documents is left behind (no temporary files).
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(srv_.store())) files += e.is_regular_file();
  EXPECT_EQ(files, 5);
}

TEST_F(DevServerTest, RefusedUploads) {
  ASSERT_FALSE(client_.Login({"demo@novu.mx", "demo1234"}).err);
  for (const char* name : {"", "../escape", "a/b", "a\\b", "..", "x..y"}) {
    const AddResult r = client_.AddCfdi("AAA010101AAA", {name, "<x/>", std::nullopt});
    ASSERT_FALSE(r.err) << name << ": " << r.err.Text();
    EXPECT_FALSE(r.value.Error.empty()) << name;
  }
  const AddResult nul =
      client_.AddCfdi("AAA010101AAA", {std::string("a\0b", 3), "<x/>", std::nullopt});
  EXPECT_FALSE(nul.value.Error.empty());
  EXPECT_FALSE(fs::exists(srv_.store().parent_path() / "escape.xml"));
  EXPECT_FALSE(fs::exists(srv_.store() / "escape.xml"));

  const AddResult foreign = client_.AddCfdi("ZZZ990909ZZZ", {"F1", "<x/>", std::nullopt});
  EXPECT_NE(foreign.value.Error.find("ZZZ990909ZZZ"), std::string::npos) << foreign.value.Error;
  EXPECT_FALSE(fs::exists(srv_.store() / "ZZZ990909ZZZ"));

  // A client that has not logged in sends an empty token, unknown to the service.
  const AddResult anon = Client(srv_.base()).AddCfdi("AAA010101AAA", {"F1", "<x/>", std::nullopt});
  EXPECT_EQ(anon.err.Text().rfind("Error en Dorvel APIv4:{\"error\":", 0), 0u) << anon.err.Text();
}

TEST(DevServerModesTest, SimulatedFailuresAndCleanStop) {
  DevServer srv(
      {"--fail-rfc", "AAA010101AAA", "--refuse-rfc", "BBB020202BBB", "--delay-ms", "200"});
  Client client(srv.base());
  ASSERT_FALSE(client.Login({"demo@novu.mx", "demo1234"}).err);

  const auto start = std::chrono::steady_clock::now();
  const AddResult failed = client.AddCfdi("AAA010101AAA", {"F1", "<x/>", std::nullopt});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(failed.err.Text().rfind("Error en Dorvel APIv4:", 0), 0u) << failed.err.Text();
  EXPECT_GT(failed.err.Text().size(), std::string("Error en Dorvel APIv4: ").size());

  const AddResult refused = client.AddCfdi("BBB020202BBB", {"F1", "<x/>", std::nullopt});
  EXPECT_FALSE(refused.err) << refused.err.Text();
  EXPECT_FALSE(refused.value.Error.empty());
  EXPECT_FALSE(fs::exists(srv.store() / "AAA010101AAA" / "F1.xml"));
  EXPECT_FALSE(fs::exists(srv.store() / "BBB020202BBB" / "F1.xml"));

  EXPECT_EQ(srv.Stop(), 0);
}

// Numbers on the command line are whole numbers or refused: "--port x" once
// quietly listened on a random port.
TEST(DevServerModesTest, BadNumbersAreRefused) {
  novu::testing::TempFolder tmp;
  const struct {
    const char* option;
    const char* value;
  } cases[] = {{"--port", "x"},     {"--port", "80x"},      {"--port", ""},      {"--port", "-1"},
               {"--port", "65536"}, {"--delay-ms", "soon"}, {"--delay-ms", "-5"}};
  for (const auto& c : cases) {
    novu::testing::RunOptions options;
    options.workDir = tmp.path();
    const novu::testing::RunResult r =
        novu::testing::Run(DORVEL_DEV_SERVER,
                           {"--accounts", DEMO_ACCOUNTS, "--store",
                            novu::testing::DevServer::PathArg(novu::testing::U8Path(tmp / "store")),
                            c.option, c.value},
                           options);
    const std::string out = r.out + r.err;
    ASSERT_TRUE(r.started) << c.option << " " << c.value;
    EXPECT_EQ(r.status, 2) << c.option << " " << c.value << ": " << out;
    EXPECT_NE(out.find(std::string(c.option) + " takes a number"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("'") + c.value + "'"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace novu::api
