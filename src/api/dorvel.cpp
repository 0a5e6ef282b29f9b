/*
 * Carries out the two calls a Client makes, login and document upload, as JSON-free steps around
 * the wire and HTTP layers: encode the payload, post it through Send, decode the reply. An
 * exception while encoding, a transport error and an undecodable reply each come back as the
 * result's error, beside an empty record. Login leaves its token in XTOKEN, which Send reads for
 * each later request. AddCfdi records its account in XRFC, which the next Login sends along.
 */
#include "api/dorvel.h"

#include <exception>
#include <mutex>

#include "api/http.h"
#include "api/wire.h"
#include "common/text.h"
#include "platform/memory.h"

namespace novu::api {

namespace {

constexpr std::string_view kLoginPath = "/api/dorvel/v4/login";
constexpr std::string_view kCfdiPath = "/api/dorvel/v4/cfdi";

novu::Error MarshalError(const std::exception& e) {
  return novu::Error::Of(std::string("Marshal ") + e.what() + "\n ");
}

// The decoder's text may quote the bytes it read last ("last read: '...'"),
// which for a reply that carries a secret could be the secret itself.
novu::Error UnmarshalError(std::string why, const std::string& body, const ReplyHead& head,
                           const Secrets& secrets) {
  // With a secret in the reply, "bad value; last read: 'abc'" is cut to "bad value"; a text
  // without the marker stays whole.
  if (CarriesSecret(body, secrets)) {
    if (const auto at = why.find("; last read"); at != std::string::npos) why.resize(at);
  }
  return novu::Error::Of("Unmarshal " + why + " \n" + QuotedBody(body, head, secrets) + "\n ",
                         novu::ErrorCode::kBadReply);
}

}  // namespace

Client::Client(std::string server, Limits limits, std::string trust)
    : SERVER(std::move(server)), trust_(std::move(trust)), limits_(limits) {}

std::string Client::Token() const {
  std::lock_guard<std::mutex> lock(loginMu_);
  return XTOKEN;
}

std::string Client::Rfc() const {
  std::lock_guard<std::mutex> lock(loginMu_);
  return XRFC;
}

HttpReply Client::Send(std::string_view path, const std::string& payload, std::string_view cuenta,
                       const Limits& limits, Secrets secrets, ReplyHead* head) const {
  std::string address = SERVER;
  address += path;
  // One copy serves both the request and its secrets, so a login finishing meanwhile on another
  // thread cannot make them differ.
  const std::string token = Token();
  secrets.token = token;
  return SendRequest({.method = "POST",
                      .address = address,
                      .payload = payload,
                      .token = token,
                      .rfc = cuenta,
                      .trust = trust_,
                      .limits = limits,
                      .secrets = secrets,
                      .head = head});
}

LoginResult Client::Login(const LoginPayload& payload, const std::atomic<bool>* cancel) {
  std::string body;
  try {
    body = wire::EncodeLogin(payload);
  } catch (const std::exception& e) {
    return {{}, MarshalError(e)};
  }

  Limits bounded = limits_;
  // The login bound replaces the whole-exchange bound in this copy only; uploads keep the one in
  // limits_.
  bounded.whole = limits_.login;
  bounded.cancel = cancel;
  const Secrets secrets{.sessionToken = true, .password = payload.Pass, .token = {}};
  ReplyHead head;
  HttpReply reply = Send(kLoginPath, body, Rfc(), bounded, secrets, &head);
  // The body holds the password: gone before anything else is looked at.
  platform::Wipe(body);
  if (reply.err) return {{}, reply.err};

  LoginResult result = wire::DecodeLogin(reply.value);
  if (result.err) return {{}, UnmarshalError(result.err.Text(), reply.value, head, secrets)};
  // No early return here: the token is still stored below and the record goes back with the error
  // set.
  if (result.value.Msg.Cuentas.empty()) {
    result.err = novu::Error::Of("El Acceso '" + result.value.Msg.Acceso +
                                 "' no tiene acceso a ninguna cuenta de dorvel ");
  }
  {
    // Reached only with a decoded reply, so a failed request leaves the previous token in place.
    std::lock_guard<std::mutex> lock(loginMu_);
    XTOKEN = result.value.Token;
  }
  return result;
}

AddResult Client::AddCfdi(const std::string& cuenta, const AddPayload& payload,
                          const std::atomic<bool>* cancel) {
  std::string body;
  try {
    body = wire::EncodeAdd(payload);
  } catch (const std::exception& e) {
    return {{}, MarshalError(e)};
  }
  {
    // Set before sending, so it names this account even if the upload then fails.
    std::lock_guard<std::mutex> lock(loginMu_);
    XRFC = cuenta;
  }
  Limits limits = limits_;
  limits.cancel = cancel;

  ReplyHead head;
  // Passes the argument rather than XRFC, which a concurrent upload may already have changed.
  HttpReply reply = Send(kCfdiPath, body, cuenta, limits, {}, &head);
  if (reply.err) return {{}, reply.err};
  AddResult result = wire::DecodeAdd(reply.value);
  if (result.err) {
    const std::string token = Token();
    return {{},
            UnmarshalError(result.err.Text(), reply.value, head,
                           {.sessionToken = false, .password = {}, .token = token})};
  }
  return result;
}

}  // namespace novu::api
