#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "common/error.h"
#include "platform/memory.h"

namespace novu::shell {
class ErrorLog;
}

namespace novu::engine {

// The login form record. The password is the run's one copy of it, kept
// out of core dumps; the run zeroes it when it ends.
struct Usuario {
  std::string Correo;
  platform::Secret Password;
};

// What the upload command needs from the window besides the run display: the
// form's data binder and a modal error box. Called on the window thread.
class UploadForm {
 public:
  virtual ~UploadForm() = default;
  // Copies the input fields into `usuario`.
  virtual Error Submit(Usuario& usuario) = 0;
  // Modal message box with the error icon; returns once the user closed it.
  // Called on the window thread for a form that is not filled in, and on the
  // run's own thread for a failed login, which never runs on the window thread.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  // The login's failure. By default the box "Error" with the error's text; a
  // form that explains failures in plain words overrides it.
  virtual void ShowLoginError(const Error& err) { ShowError("Error", err.Text()); }
};

// The steps of a press that need the form: its submit and checks, and the
// login with the credentials it gave.

// Submits `form` into `usuario` and checks it, and the address of `client`'s
// service: the failures that need no network, shown and logged as a press does.
Error PrepareForm(UploadForm& form, Usuario& usuario, shell::ErrorLog& log,
                  const api::Client& client);
// The login with `usuario`'s credentials through `client`; `cancel` stops it.
api::LoginResult LoginWithCredentials(const Usuario& usuario, api::Client& client,
                                      const std::atomic<bool>& cancel);
// The login of a press: its accounts, or its failure shown on `form` (a
// cancel is not) and logged.
Result<std::vector<std::string>> SignIn(UploadForm& form, shell::ErrorLog& log,
                                        const Usuario& usuario, api::Client& client,
                                        const std::atomic<bool>& cancel);

}  // namespace novu::engine
