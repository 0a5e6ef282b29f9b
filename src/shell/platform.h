#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::platform {

// The user's roaming application-data folder without a trailing separator:
// CSIDL_APPDATA on Windows, $XDG_CONFIG_HOME or ~/.config elsewhere. Empty
// when it cannot be determined.
std::string AppDataDir();

// Opens `path` with the program the desktop associates with its type
// (rundll32 url.dll,FileProtocolHandler on Windows, xdg-open elsewhere),
// started detached with an argument list, never through a shell.
Error OpenWithAssociatedProgram(const std::string& path);

inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// Broken-down local time of `t`.
std::tm LocalTime(std::time_t t);

// A file descriptor opened for appending (write only, created when missing
// with permission bits 0665 where the platform has them, never truncated).
struct AppendOpen {
  int fd = -1;
  Error err;  // "open <path>: <system text>"
};
AppendOpen OpenForAppend(const std::string& path);
// Writes all of `data` with as few system writes as the system allows (one
// for an ordinary file). False on failure.
bool WriteAll(int fd, std::string_view data);
void CloseFd(int fd);

// Creates or truncates `path` and writes `data` as its whole content
// (permission bits 0665 where the platform has them).
Error WriteNewFile(const std::string& path, std::string_view data);

// Replaces `path` with a file holding `data` so that a crash or a power loss
// leaves either the old content or the new one, never a truncated file: the
// data goes to a new file in the same folder, is flushed to disk, and is then
// renamed over `path` (MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows).
// On failure `path` is untouched and the temporary file is removed.
Error WriteFileAtomically(const std::string& path, std::string_view data);

// Hands memory that the process has freed back to the system where the
// allocator keeps it otherwise (glibc keeps freed blocks of worker threads in
// their arenas); a no-op elsewhere.
void ReleaseFreeMemory();

// Sets the allocator up for the upload run's pattern of short-lived worker
// threads that each allocate and free a few hundred kilobytes: glibc would
// otherwise trim each worker's arena as it frees, and every trim of a
// multi-threaded process flushes the other cores' TLBs (a third of an upload
// run's CPU time on small files). Free space is kept up to 8 MiB per arena;
// beyond that, and through ReleaseFreeMemory, it is still handed back, and
// blocks of 128 KiB or more are mapped and unmapped on their own. Called once
// by each program before its first thread starts.
void TuneAllocatorForWorkers();

// Terminal handling for the command-line tool.
bool IsTerminal(int fd);  // 0 stdin, 1 stdout, 2 stderr
// Width in columns of the terminal on `fd`; 0 when it is none or unknown.
int TerminalColumns(int fd);
// Prints `prompt` on the terminal and reads one line from it without echo.
// The line feed is not part of the result.
struct SecretRead {
  std::string text;
  Error err;
};
SecretRead ReadSecretFromTerminal(const std::string& prompt);
// Ctrl+C sets `flag` (and nothing else); a second Ctrl+C ends the process as
// usual. `flag` must outlive the process's use of the handler.
void InstallInterruptFlag(std::atomic<bool>* flag);

}  // namespace novu::platform
