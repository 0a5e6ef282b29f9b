#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "common/error.h"

namespace novu::api {

struct LoginPayload {
  std::string Correo;
  std::string_view Pass;  // the caller's own copy of the password, not another
};

struct Cuenta {
  std::string IdCta;
  std::string Rfc;
  std::string Nombre;
};

struct Session {
  std::string IdAcceso;
  std::string Acceso;
  std::vector<Cuenta> Cuentas;
};

struct LoginResp {
  Session Msg;
  std::string Error;
  std::string Token;
};

struct AddPayload {
  std::string Name;
  std::string XmlB64;                 // raw XML bytes; base64 only on the wire
  std::optional<std::string> PdfB64;  // raw PDF bytes; nullopt is sent as null
};

struct AddResp {
  std::string Msg;
  std::string Error;
};

using LoginResult = novu::Result<LoginResp>;
using AddResult = novu::Result<AddResp>;

// The Dorvel service as one program talks to it: where it is (SERVER), whose
// certificates its TLS connections trust, the bounds of every exchange, and
// the login's state, XTOKEN (the last login's token) and XRFC (the account of
// the last upload). Each program builds one at start-up and hands it to what
// talks to the service; a test builds its own. Any number of threads may use
// one at once: XTOKEN and XRFC are guarded by one lock, held only for copies,
// never across a request.
class Client {
 public:
  // `trust`: the PEM certificates to trust instead of the system's; empty for
  // the system's. Verification itself is the same either way.
  explicit Client(std::string server, Limits limits = {}, std::string trust = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& Server() const { return SERVER; }
  std::string Token() const;  // XTOKEN
  std::string Rfc() const;    // XRFC

  // Whenever the error is set the record is to be ignored; it still holds the
  // whole reply after a login that found no account. The whole login is bound
  // by the limits' `login`. A reply that carries the session token or the
  // password is never quoted in the error. `cancel`, when given, is the
  // user's cancel (see Limits::cancel).
  LoginResult Login(const LoginPayload& payload, const std::atomic<bool>* cancel = nullptr);

  // A refusal by the service is no error here: it is the reply's own `Error`.
  // A reply whose top-level value is not an object is no upload: it fails to
  // decode.
  AddResult AddCfdi(const std::string& cuenta, const AddPayload& payload,
                    const std::atomic<bool>* cancel = nullptr);

 private:
  // Sends `payload` to SERVER followed by `path`, with the XTOKEN of this
  // moment and `cuenta` as X-Rfc; `secrets` and `head` as in Request.
  HttpReply Send(std::string_view path, const std::string& payload, std::string_view cuenta,
                 const Limits& limits, Secrets secrets, ReplyHead* head) const;

  const std::string SERVER;
  const std::string trust_;
  const Limits limits_;
  mutable std::mutex loginMu_;
  std::string XTOKEN;
  std::string XRFC;
};

}  // namespace novu::api
