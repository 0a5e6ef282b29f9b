#include "api/dorvel.h"

#include <exception>
#include <mutex>

#include "api/http.h"
#include "api/request_detail.h"
#include "api/wire.h"
#include "common/text.h"
#include "platform/memory.h"

namespace novu::api {

namespace {

std::string g_server;  // SERVER: written once before any request

// Guards XTOKEN and XRFC; held only for copies, never across a request.
std::mutex g_login_mu;
std::string g_token;  // XTOKEN
std::string g_rfc;    // XRFC

constexpr std::string_view kLoginPath = "/api/dorvel/v4/login";
constexpr std::string_view kCfdiPath = "/api/dorvel/v4/cfdi";

novu::Error MarshalError(const std::exception& e) {
  return novu::Error::Of(std::string("Marshal ") + e.what() + "\n ");
}

// The decoder's text may quote the bytes it read last ("last read: '...'"),
// which for a reply that carries a secret could be the secret itself.
novu::Error UnmarshalError(std::string why, const std::string& body, const ReplyHead& head,
                           const Secrets& secrets) {
  if (CarriesSecret(body, secrets)) {
    if (const auto at = why.find("; last read"); at != std::string::npos) why.resize(at);
  }
  return novu::Error::Of("Unmarshal " + why + " \n" + QuotedBody(body, head, secrets) + "\n ",
                         novu::ErrorCode::kBadReply);
}

}  // namespace

void SetServer(std::string base) { g_server = std::move(base); }

const std::string& Server() { return g_server; }

std::string CurrentToken() {
  std::lock_guard<std::mutex> lock(g_login_mu);
  return g_token;
}

std::string CurrentRfc() {
  std::lock_guard<std::mutex> lock(g_login_mu);
  return g_rfc;
}

HttpReply detail::http_request(std::string_view method, std::string_view url,
                               const std::string& payload, std::string_view cuenta,
                               const Limits& limits, Secrets secrets, ReplyHead* head) {
  std::string address = g_server;
  address += url;
  const std::string token = CurrentToken();
  secrets.token = token;
  return SendRequest({.method = method,
                      .address = address,
                      .payload = payload,
                      .token = token,
                      .rfc = cuenta,
                      .limits = limits,
                      .secrets = secrets,
                      .head = head});
}

LoginResult Login(const LoginPayload& payload, const Limits& limits) {
  std::string body;
  try {
    body = wire::EncodeLogin(payload);
  } catch (const std::exception& e) {
    return {{}, MarshalError(e)};
  }

  Limits bounded = limits;
  bounded.whole = limits.login;
  const Secrets secrets{.sessionToken = true, .password = payload.Pass, .token = {}};
  ReplyHead head;
  HttpReply reply =
      detail::http_request("POST", kLoginPath, body, CurrentRfc(), bounded, secrets, &head);
  // The body holds the password: gone before anything else is looked at.
  platform::Wipe(body);
  if (reply.err) return {{}, reply.err};

  LoginResult result = wire::DecodeLogin(reply.value);
  if (result.err) return {{}, UnmarshalError(result.err.Text(), reply.value, head, secrets)};
  if (result.value.Msg.Cuentas.empty()) {
    result.err = novu::Error::Of("El Acceso '" + result.value.Msg.Acceso +
                                 "' no tiene acceso a ninguna cuenta de dorvel ");
  }
  {
    std::lock_guard<std::mutex> lock(g_login_mu);
    g_token = result.value.Token;
  }
  return result;
}

AddResult AddCfdi(const std::string& cuenta, const AddPayload& payload, const Limits& limits) {
  std::string body;
  try {
    body = wire::EncodeAdd(payload);
  } catch (const std::exception& e) {
    return {{}, MarshalError(e)};
  }
  {
    std::lock_guard<std::mutex> lock(g_login_mu);
    g_rfc = cuenta;
  }

  ReplyHead head;
  HttpReply reply = detail::http_request("POST", kCfdiPath, body, cuenta, limits, {}, &head);
  if (reply.err) return {{}, reply.err};
  AddResult result = wire::DecodeAdd(reply.value);
  if (result.err) {
    const std::string token = CurrentToken();
    return {{},
            UnmarshalError(result.err.Text(), reply.value, head,
                           {.sessionToken = false, .password = {}, .token = token})};
  }
  return result;
}

namespace testing {

void ResetLoginState() {
  std::lock_guard<std::mutex> lock(g_login_mu);
  g_token.clear();
  g_rfc.clear();
}

}  // namespace testing

}  // namespace novu::api
