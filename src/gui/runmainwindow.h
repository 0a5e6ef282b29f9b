#pragma once

#include "common/error.h"
#include "shell/confdir.h"

namespace novu::shell {
class Settings;
}

namespace novu::gui {

// Builds the main window over `confdir` and the process's error log, shows it
// and runs its message loop until it closes. Needs the application object to
// exist; returns an error when the window cannot be built. The window fills
// its e-mail and folder fields from `settings` and puts them back there when
// it closes; none keeps nothing.
Error RunMainWindow(const shell::ConfDir& confdir, shell::Settings* settings = nullptr);

}  // namespace novu::gui
