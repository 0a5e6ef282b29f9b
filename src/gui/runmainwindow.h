#pragma once

#include "common/error.h"
#include "shell/confdir.h"

namespace novu::shell {
class ErrorLog;
class Settings;
}  // namespace novu::shell

namespace novu::gui {

// Builds the main window over `confdir` and the error log `log`, shows it
// and runs its message loop until it closes. Needs the application object to
// exist; returns an error when the window cannot be built. The window fills
// its e-mail and folder fields from `settings` and puts them back there when
// it closes; none keeps nothing.
Error RunMainWindow(const shell::ConfDir& confdir, shell::ErrorLog& log,
                    shell::Settings* settings = nullptr);

}  // namespace novu::gui
