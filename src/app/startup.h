#pragma once

namespace novu::app {

// The process from its first step to its end: application identity,
// configuration folder, service address, error log, pictures, settings, the
// main window, saving the settings. Ends the process with status 0, or 1 on
// a fatal failure (after its error-log line). Never returns.
[[noreturn]] void Run(int& argc, char** argv);

}  // namespace novu::app
