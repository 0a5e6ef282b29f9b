// The user's proxy settings on Windows, written where WinHTTP reads them,
// against a recording proxy on 127.0.0.1 that passes requests on to the
// stand-in service. The service is named by an address that resolves
// nowhere (dorvel.test): a request reaches it only through the proxy, and
// one that went direct fails with "Couldn't resolve host name".
//
// The settings are the user's own, so the test saves them first and puts
// them back after each case; ctest also gives it a Wine prefix of its own.

#include <gtest/gtest.h>

// curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "platform/proxy.h"
#include "support/dev_server.h"
#include "support/environment.h"
#include "support/raw_server.h"
#include "support/system.h"
#include "support/temp_folder.h"

namespace novu::api {
namespace {

using novu::testing::RawConn;
using novu::testing::RawRequest;
using novu::testing::RawServer;
using novu::testing::SetEnv;
using novu::testing::UnsetEnv;

const char kUser[] = "proxy@novu.mx";
const char kPass[] = "clave";
const std::string kRfc = "AAA010101AAA";

const wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t kValue[] = L"DefaultConnectionSettings";

// What the proxy settings dialog stores: a version, a change counter, the
// flags, then the proxy, the bypass list and the PAC address, each with its
// length in front.
enum Flags : std::uint32_t { kDirect = 1, kManual = 2, kPac = 4, kDetect = 8 };

void AppendDword(std::vector<BYTE>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void WriteSettings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                   const std::string& pac) {
  std::vector<BYTE> data;
  AppendDword(data, 0x46);
  AppendDword(data, 0);
  AppendDword(data, flags);
  for (const std::string* s : {&proxy, &bypass, &pac}) {
    AppendDword(data, static_cast<std::uint32_t>(s->size()));
    data.insert(data.end(), s->begin(), s->end());
  }
  data.resize(data.size() + 32, 0);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(
      RegSetValueExW(key, kValue, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
      ERROR_SUCCESS);
  RegCloseKey(key);
}

// The value as it is now; nothing when there is none.
std::optional<std::vector<BYTE>> ReadSettings() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kConnections, kValue, RRF_RT_REG_BINARY, nullptr, nullptr,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> data(size);
  if (RegGetValueW(HKEY_CURRENT_USER, kConnections, kValue, RRF_RT_REG_BINARY, nullptr, data.data(),
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return data;
}

void PutBack(const std::optional<std::vector<BYTE>>& saved) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  if (saved) {
    RegSetValueExW(key, kValue, 0, REG_BINARY, saved->data(), static_cast<DWORD>(saved->size()));
  } else {
    RegDeleteValueW(key, kValue);
  }
  RegCloseKey(key);
}

class SystemProxy : public ::testing::Test {
 protected:
  SystemProxy()
      : service_(DORVEL_DEV_SERVER, novu::testing::U8Path(tmp_.path()),
                 novu::testing::AccountsJson(kUser, kPass, {kRfc})) {}

  void SetUp() override {
    ASSERT_TRUE(service_.Ok());
    novu::testing::ClearProxyVariables();
    saved_ = ReadSettings();
  }
  void TearDown() override {
    PutBack(saved_);
    novu::testing::ClearProxyVariables();
  }

  // A recording proxy that passes every request on to the service.
  std::unique_ptr<RawServer> StartProxy() {
    const int port = service_.Port();
    return std::make_unique<RawServer>(
        [port](const RawRequest& r, RawConn& c) { novu::testing::PassOn(port, r, c); });
  }
  static std::string Address(const RawServer& proxy) {
    return "127.0.0.1:" + std::to_string(proxy.port());
  }

  // The service's address under `host`, which only a proxy can reach.
  std::string Named(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(service_.Port());
  }

  // Logs in to the service under `host`; the error's text, empty on success.
  std::string LogInAt(const std::string& host) {
    Client client(Named(host));
    const LoginResult r = client.Login({kUser, kPass});
    if (!r.err) {
      EXPECT_EQ(r.value.Msg.Cuentas.at(0).Rfc, kRfc);
    }
    return r.err.Text();
  }

  std::string Unresolved(const std::string& host) const {
    return "send request:POST \"" + Named(host) +
           "/api/dorvel/v4/login\": Couldn't resolve host name (Could not resolve host: " + host +
           ")";
  }

  novu::testing::TempFolder tmp_;
  novu::testing::DevServer service_;
  std::optional<std::vector<BYTE>> saved_;
};

TEST_F(SystemProxy, ManualProxyCarriesTheRequests) {
  const auto proxy = StartProxy();
  WriteSettings(kManual, Address(*proxy), "", "");
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  ASSERT_EQ(proxy->requests().size(), 1u);
  EXPECT_EQ(proxy->requests()[0].target, Named("dorvel.test") + "/api/dorvel/v4/login");

  // The service itself, on loopback, is never sent through a proxy.
  EXPECT_FALSE(Client(service_.Url()).Login({kUser, kPass}).err);
  EXPECT_EQ(proxy->requests().size(), 1u);
}

TEST_F(SystemProxy, BypassListSendsItsHostsDirect) {
  struct Case {
    const char* bypass;
    const char* host;
    bool viaProxy;
  } cases[] = {
      {"<local>", "dorvel", false},       {"<local>", "dorvel.test", true},
      {"*.test", "dorvel.test", false},   {"otro.test; DORVEL.TEST", "dorvel.test", false},
      {"otro.test", "dorvel.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bypass) + " / " + c.host);
    const auto proxy = StartProxy();
    WriteSettings(kManual, Address(*proxy), c.bypass, "");
    const std::string err = LogInAt(c.host);
    if (c.viaProxy) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(proxy->requests().size(), 1u);
    } else {
      EXPECT_EQ(err, Unresolved(c.host));
      EXPECT_EQ(proxy->requests().size(), 0u);
    }
  }
}

// The PAC script is served from 127.0.0.1; it sends *.test through the
// proxy, except directo.test. Its answer is kept per host.
TEST_F(SystemProxy, PacScriptChoosesPerHostAndIsRunOncePerHost) {
  const auto proxy = StartProxy();
  const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (host == \"directo.test\") return \"DIRECT\";\n"
      "  if (shExpMatch(host, \"*.test\")) return \"PROXY " +
      Address(*proxy) + "; DIRECT\";\n  return \"DIRECT\";\n}\n";
  RawServer pac([&](const RawRequest&, RawConn& c) {
    c.Reply(200, script, "Content-Type: application/x-ns-proxy-autoconfig\r\n");
  });
  WriteSettings(kPac, "", "", pac.base() + "/proxy.pac");

  const int runs = platform::testing::AutoProxyRuns();
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  EXPECT_EQ(LogInAt("directo.test"), Unresolved("directo.test"));
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  EXPECT_EQ(proxy->requests().size(), 3u);
  EXPECT_GE(pac.requests().size(), 1u) << "the script was fetched from its address";
  EXPECT_EQ(platform::testing::AutoProxyRuns() - runs, 2) << "once per host";
}

// A script keeps control: any proxy variable puts the environment in charge.
TEST_F(SystemProxy, EnvironmentVariablesComeFirst) {
  const auto system = StartProxy();
  const auto fromEnv = StartProxy();
  WriteSettings(kManual, Address(*system), "", "");

  SetEnv("HTTP_PROXY", fromEnv->base());
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  EXPECT_EQ(fromEnv->requests().size(), 1u);
  UnsetEnv("HTTP_PROXY");

  // NO_PROXY alone: no proxy at all, not the system's.
  SetEnv("no_proxy", "dorvel.test");
  EXPECT_EQ(LogInAt("dorvel.test"), Unresolved("dorvel.test"));
  UnsetEnv("no_proxy");
  EXPECT_EQ(system->requests().size(), 0u);

  // With none set, the system's settings apply again.
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  EXPECT_EQ(system->requests().size(), 1u);
  EXPECT_EQ(fromEnv->requests().size(), 1u);
}

// Wine, like many Windows machines, reports automatic detection switched on
// with nothing to find. It is tried once; then the manual proxy, if any, or
// a direct connection.
TEST_F(SystemProxy, FailedAutomaticDetectionIsTriedOnce) {
  PutBack(std::nullopt);  // no settings at all
  int runs = platform::testing::AutoProxyRuns();
  EXPECT_EQ(LogInAt("dorvel.test"), Unresolved("dorvel.test"));
  EXPECT_EQ(LogInAt("dorvel.test"), Unresolved("dorvel.test"));
  EXPECT_EQ(LogInAt("otro.test"), Unresolved("otro.test"));
  EXPECT_EQ(platform::testing::AutoProxyRuns() - runs, 1);

  const auto proxy = StartProxy();
  WriteSettings(kDetect | kManual, Address(*proxy), "", "");
  runs = platform::testing::AutoProxyRuns();
  EXPECT_EQ(LogInAt("dorvel.test"), "");
  EXPECT_EQ(LogInAt("otro.test"), "");
  EXPECT_EQ(proxy->requests().size(), 2u);
  EXPECT_EQ(platform::testing::AutoProxyRuns() - runs, 1) << "new settings, one new try";
}

// A proxy that asks for the Windows login (Negotiate or NTLM) is answered
// through the system's SSPI with the current login. Wine cannot give that
// login (its NTLM needs Samba's ntlm_auth and a domain), so here the answer
// goes without a token; what shows is that libcurl takes the challenge up
// instead of handing the 407 back, and that it never sends the empty name
// and password in the clear.
TEST_F(SystemProxy, ProxyAskingForTheWindowsLoginIsAnswered) {
  curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  EXPECT_TRUE(curl->features & CURL_VERSION_SSPI);
  EXPECT_TRUE(curl->features & CURL_VERSION_NTLM);
  EXPECT_TRUE(curl->features & CURL_VERSION_SPNEGO);

  RawServer proxy([](const RawRequest&, RawConn& c) {
    c.Reply(407, "identif\u00edquese",
            "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n");
  });
  WriteSettings(kManual, Address(proxy), "", "");
  EXPECT_EQ(LogInAt("dorvel.test"), "Error en Dorvel APIv4:identif\u00edquese ");
  const std::vector<RawRequest> seen = proxy.requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("Proxy-Authorization"), nullptr);
  for (const RawRequest& r : seen) {
    const std::string* answer = r.Header("Proxy-Authorization");
    if (answer) {
      EXPECT_EQ(answer->rfind("Basic", 0), std::string::npos) << *answer;
    }
  }
}

}  // namespace
}  // namespace novu::api
