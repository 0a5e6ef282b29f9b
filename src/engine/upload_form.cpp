/*
 * Turns the form's fields into a login. PrepareForm comes first: it fills the Usuario and stops on
 * failures that need no network. SignIn then reads that record, in a press from the run's own
 * thread, so nothing may change it meanwhile.
 */
#include "engine/upload_form.h"

#include <utility>

#include "api/service_address.h"
#include "shell/errorlog.h"

namespace novu::engine {

Error PrepareForm(UploadForm& form, Usuario& usuario, shell::ErrorLog& log,
                  const api::Client& client) {
  // A failed Submit is only logged; whether the press goes on depends on the two fields checked
  // next.
  if (Error err = form.Submit(usuario)) log.Log("Error Submit  " + err.Text());
  if (usuario.Correo.empty() || usuario.Password.empty()) {
    Error missing = Error::Of("Obligatorio indicar Usuario y Contraseña");
    form.ShowError("Error", missing.Text());
    return missing;
  }
  // Before anything goes out, the name lookup included.
  if (Error plain = api::CheckServiceAddress(client.Server())) {
    form.ShowError("Error", plain.Text());
    log.LogFailure(plain.Text());
    return plain;
  }
  return {};
}

// Touches neither form nor log, so a run can also use it to log in again midway.
api::LoginResult LoginWithCredentials(const Usuario& usuario, api::Client& client,
                                      const std::atomic<bool>& cancel) {
  api::LoginPayload login;
  login.Correo = usuario.Correo;
  login.Pass = usuario.Password.View();
  return client.Login(login, &cancel);
}

Result<std::vector<std::string>> SignIn(UploadForm& form, shell::ErrorLog& log,
                                        const Usuario& usuario, api::Client& client,
                                        const std::atomic<bool>& cancel) {
  api::LoginResult result = LoginWithCredentials(usuario, client, cancel);
  if (result.err) {
    // The user who cancelled knows why it stopped.
    if (result.err.Code() != ErrorCode::kCanceled) form.ShowLoginError(result.err);
    log.LogFailure(result.err.Text());
    return {{}, std::move(result.err)};
  }
  std::vector<std::string> accesos;
  // Keeps the service's order and any repeats; a login without accounts gives an empty list, not
  // an error.
  for (const api::Cuenta& c : result.value.Msg.Cuentas) accesos.push_back(c.Rfc);
  return {std::move(accesos), {}};
}

}  // namespace novu::engine
