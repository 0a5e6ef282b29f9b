#pragma once
// The process: its arguments, the libraries it loads, the programs it starts.

#include <string>
#include <vector>

#include "common/error.h"

namespace novu::platform {

// Where the process looks for a library it loads by name, set first thing in
// each program: on Windows only the system's folder and the program's own
// (SetDefaultDllDirectories), never the current folder or PATH, where a
// planted DLL of a common name would run inside the program. A no-op
// elsewhere, where the loader searches no such folders.
void RestrictLibrarySearch();

// The program's arguments after its name, in UTF-8 (on Windows read from the
// wide command line, never through the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

// Opens `path` with the program the desktop associates with its type: the
// shell's "open" verb on Windows (ShellExecuteExW), xdg-open started with
// StartDetached elsewhere. Nobody waits for the program. On failure the error
// carries the system's text (on Windows that text alone; elsewhere after
// "xdg-open: " when that program could not be started).
Error OpenWithAssociatedProgram(const std::string& path);

#ifndef _WIN32
// Starts `program` with `args` (program name not included), detached: nobody
// waits for it and no shell reads the arguments. `program` is looked up in
// PATH when it holds no separator. POSIX only: Windows opens files through
// the shell (OpenWithAssociatedProgram) and starts nothing else.
Error StartDetached(const std::string& program, const std::vector<std::string>& args);
#endif

// The value of the environment variable `name`; empty when it is unset or
// set to nothing, which every caller treats alike.
std::string EnvironmentValue(const char* name);

// Ends the process with `status` at once: no static destructor and no atexit
// function runs, no stack unwinds. The caller flushes what must reach the
// system first.
[[noreturn]] void EndProcessNow(int status);

}  // namespace novu::platform
