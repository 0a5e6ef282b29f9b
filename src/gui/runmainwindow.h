#pragma once

#include "common/error.h"
#include "shell/confdir.h"

namespace novu::shell {
class ErrorLog;
class Settings;
}  // namespace novu::shell

namespace novu::api {
class Client;
}

namespace novu::gui {

// Builds the main window over `confdir`, the error log `log` and the
// service's `client`, shows it
// and runs its message loop until it closes. Needs the application object to
// exist; returns an error when the window cannot be built. The window fills
// its e-mail and folder fields from `settings` and puts them back there when
// it closes; none keeps nothing.
Error RunMainWindow(const shell::ConfDir& confdir, shell::ErrorLog& log, api::Client& client,
                    shell::Settings* settings = nullptr);

}  // namespace novu::gui
