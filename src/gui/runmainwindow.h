#pragma once

#include "common/error.h"

namespace novu::gui {

// Builds the main window over the process's CONFDIR and error log, shows it
// and runs its message loop until it closes. Needs the application object to
// exist; returns an error when the window cannot be built.
Error RunMainWindow();

}  // namespace novu::gui
