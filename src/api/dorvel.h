#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "common/error.h"

namespace novu::api {

// Process-wide values of the API client. SERVER is written once at start-up,
// before any request; XTOKEN and XRFC are guarded by one lock inside the client.
void SetServer(std::string base);
const std::string& Server();
std::string CurrentToken();  // XTOKEN
std::string CurrentRfc();    // XRFC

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

// Whenever the error is set the record is to be ignored; it still holds the
// whole reply after a login that found no account. The whole login is bound
// by `limits.login`. A reply that carries the session token or the password is
// never quoted in the error.
using LoginResult = novu::Result<LoginResp>;
LoginResult Login(const LoginPayload& payload, const Limits& limits = {});

// A refusal by the service is no error here: it is the reply's own `Error`.
// A reply whose top-level value is not an object is no upload: it fails to
// decode.
using AddResult = novu::Result<AddResp>;
AddResult AddCfdi(const std::string& cuenta, const AddPayload& payload, const Limits& limits = {});

namespace testing {
// Empties XTOKEN and XRFC, as at process start.
void ResetLoginState();
}  // namespace testing

}  // namespace novu::api
