#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace novu::dorvel {

// Process-wide values of the API client. SERVER is written once at start-up,
// before any request; XTOKEN and XRFC are guarded by one lock inside the client.
void SetServer(std::string base);
const std::string& Server();
std::string CurrentToken();  // XTOKEN
std::string CurrentRfc();    // XRFC

struct LoginPayload {
  std::string Correo;
  std::string Pass;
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

struct LoginResult {
  LoginResp response;
  novu::Error err;
};
LoginResult Login(const LoginPayload& payload);

struct AddResult {
  AddResp response;
  novu::Error err;
};
AddResult AddCfdi(const std::string& cuenta, const AddPayload& payload);

}  // namespace novu::dorvel
