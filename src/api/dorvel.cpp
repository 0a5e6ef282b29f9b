#include "api/dorvel.h"

#include <exception>
#include <mutex>

#include "api/http.h"
#include "api/wire.h"
#include "common/text.h"

namespace novu::dorvel {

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

novu::Error UnmarshalError(const std::string& why, const std::string& body) {
  return novu::Error::Of("Unmarshal " + why + " \n" + novu::text::ValidUtf8(body) + "\n ");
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

LoginResult Login(const LoginPayload& payload) {
  LoginResult result;
  std::string body;
  try {
    body = wire::EncodeLogin(payload);
  } catch (const std::exception& e) {
    result.err = MarshalError(e);
    return result;
  }

  HttpReply reply = http_request("POST", kLoginPath, body, CurrentRfc());
  if (reply.err) {
    result.err = reply.err;
    return result;
  }

  std::string why;
  if (!wire::DecodeLogin(reply.body, result.response, why)) {
    result.err = UnmarshalError(why, reply.body);
    return result;
  }
  if (result.response.Msg.Cuentas.empty()) {
    result.err = novu::Error::Of("El Acceso '" + result.response.Msg.Acceso +
                                 "' no tiene acceso a ninguna cuenta de dorvel ");
  }
  {
    std::lock_guard<std::mutex> lock(g_login_mu);
    g_token = result.response.Token;
  }
  return result;
}

AddResult AddCfdi(const std::string& cuenta, const AddPayload& payload) {
  AddResult result;
  std::string body;
  try {
    body = wire::EncodeAdd(payload);
  } catch (const std::exception& e) {
    result.err = MarshalError(e);
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(g_login_mu);
    g_rfc = cuenta;
  }

  HttpReply reply = http_request("POST", kCfdiPath, body, cuenta);
  if (reply.err) {
    result.err = reply.err;
    return result;
  }
  std::string why;
  if (!wire::DecodeAdd(reply.body, result.response, why)) {
    result.err = UnmarshalError(why, reply.body);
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

}  // namespace novu::dorvel
