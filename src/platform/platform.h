#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace novu::platform {

// The user's roaming application-data folder without a trailing separator:
// FOLDERID_RoamingAppData on Windows, $XDG_CONFIG_HOME or ~/.config elsewhere. Empty
// when it cannot be determined.
std::string AppDataDir();

// Opens `path` with the program the desktop associates with its type: the
// shell's "open" verb on Windows (ShellExecuteExW), xdg-open started with
// StartDetached elsewhere. Nobody waits for the program. On failure the error
// carries the system's text (on Windows that text alone; elsewhere after
// "xdg-open: " when that program could not be started).
Error OpenWithAssociatedProgram(const std::string& path);

inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// Broken-down local time of `t`.
std::tm LocalTime(std::time_t t);

// The first second of `day` in the computer's time zone, with whatever
// daylight saving time it had on that day; nullopt when the system cannot
// place it.
std::optional<std::time_t> LocalDayStart(std::chrono::year_month_day day);

// `path` (UTF-8) as a full path, resolved against the current folder when it
// is relative, so that it still names the file once the current folder has
// changed; the system's own form, without following links. An empty path,
// or one the system cannot resolve, comes back unchanged.
std::string AbsolutePath(const std::string& path);

// The text of a system error code (errno on POSIX, GetLastError() on
// Windows) in the user's language, UTF-8, without a final period or line feed.
// Every system text the programs show comes from here.
std::string SystemErrorText(int code);

// Flushes the C library's standard output and tells whether everything
// written to it so far reached the system. On failure `reason` is the system's
// text for why (empty when the system gave none), and `readerGone`, when
// given, tells whether it failed because the reading end of a pipe was
// closed.
bool FlushStandardOutput(std::string& reason, bool* readerGone = nullptr);

// Paths. The functions below take UTF-8 paths as the user or a folder listing
// gave them, and their errors name them so. On Windows each is handed to the
// system in its full, extended-length form ("\\?\C:\...",
// "\\?\UNC\server\share\..."): a path of any length works, whether or not
// the system allows long paths to programs that do not ask for them.

// Who may read what the program makes, where the system has permission bits:
// the user alone (files 0600, folders 0700), or anyone (files 0644 at most;
// the umask may take more away). On Windows a file or folder takes its
// folder's inheritable ACL either way, and the per-user folders the program
// writes to (the roaming application data) grant the user, the system and
// the administrators alone.
enum class Access { kPrivate, kShared };

// A file opened for appending: every WriteAll is one system write at the end
// of the file, so lines written by several threads or processes never
// interleave.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;
// Creates `path` when missing, for the user alone (an existing file is set
// back to that), never truncates it and never follows a link at `path`. On
// failure the handle is kNoFile and the error "open <path>: <system text>".
Result<FileHandle> OpenForAppend(const std::string& path);
// Writes all of `data` with as few system writes as the system allows (one
// for an ordinary file). False on failure.
bool WriteAll(FileHandle file, std::string_view data);
void CloseFile(FileHandle file);

// Creates `path`, which must not exist yet (so never through a link planted
// there), for the user alone, and writes `data` as its whole content.
Error WriteNewFile(const std::string& path, std::string_view data);

// Replaces `path` with a file holding `data` so that a crash or a power loss
// leaves either the old content or the new one, never a truncated file: the
// data goes to a new file in the same folder, is flushed to disk, and is then
// renamed over `path` (MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows).
// A link at `path` is replaced, never followed. On failure `path` is
// untouched and the temporary file is removed.
Error WriteFileAtomically(const std::string& path, std::string_view data, Access access);

// Makes sure `path` is a file for the user alone: created empty when
// missing, set back to that when it exists; a link there is an error, not
// followed. For files a library creates itself (the journal's database,
// whose companions take its permissions). Error: "open <path>: ...".
Error MakePrivateFile(const std::string& path);

// What ReadWholeFile says of a link and of anything else that is not an
// ordinary file.
inline constexpr const char* kIsLinkText = "es un enlace, que no se sigue";
inline constexpr const char* kNotRegularText =
    "no es un archivo normal (una tubería, un dispositivo o un socket)";

// Why ReadWholeFile failed, for callers that treat some failures apart.
enum class ReadFailure {
  kNone,
  kNotFound,  // nothing by that name (the name itself, not a folder on its way, may be missing)
  kTooLarge,  // over `maxBytes`
  kOther,     // it is there but could not be read: access denied, a folder, held by another program
};

// Creates the folder `path` and whichever of its parents are missing; an
// existing folder is no error. With Access::kPrivate every folder made is
// for the user alone, and `path` itself, when it was there already, is set
// back to that (unless it is a link, which is left as it is). Error: "mkdir
// <path>: <system text>".
Error CreateFolders(const std::string& path, Access access = Access::kShared);

// Whether nothing exists at `path` (a link is followed): the system reports
// the file, or a folder on its way, as not found. False when something is
// there or the system cannot tell.
bool IsMissing(const std::string& path);

// Reads the whole file into `out` (cleared first, and left empty on failure),
// at most `maxBytes`: the size is checked before anything is read, and again
// while reading, for what the system cannot size (a growing file). Only an
// ordinary file is read: a link is not followed (on Windows: a symbolic link,
// junction or mount point, the reparse point itself opened and looked at),
// and a pipe, device or socket is opened without waiting and refused; both
// fail with "open <path>: " and kIsLinkText or kNotRegularText, code
// ErrorCode::kUnreadable. Other errors: "open <path>: <system text>", "read
// <path>: <system text>"; a file over the bound fails with "read <path>".
// `*why` (when given) tells which.
Error ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes,
                    ReadFailure* why = nullptr);

// What an entry of a folder is. A link is kOther: a symbolic link, or on
// Windows a name-surrogate reparse point (symbolic link, junction, mount
// point); other reparse points (a deduplicated file, a cloud placeholder) are
// the file or folder they appear to be.
enum class EntryKind { kFile, kFolder, kOther };
struct EntryStatus {
  EntryKind kind = EntryKind::kOther;
  std::int64_t size = 0;  // bytes; for a link, whatever the system reports for the link itself
};
// Examines `path`, following a link to what it names: the folder a user
// chooses is taken as it looks to them, a link to a folder included.
// Error: "stat <path>: <system text>".
Error StatEntry(const std::string& path, EntryStatus& out);

struct FolderEntry {
  std::string name;  // UTF-8, without any folder
  EntryStatus status;
  bool examined = false;  // status.size is known (kind always is unless examineError)
  Error examineError;     // the system text when examining the entry failed
};
// Lists the entries of the folder `path`, "." and ".." left out, in the
// system's order. On Windows, entries marked both hidden and system (a
// drive's "$RECYCLE.BIN" and "System Volume Information") are left out too:
// they hold the system's own data, not the user's. `followLink`: whether
// `path` may itself be a link to a folder (the root of a scan) or must be a
// real folder. Entries whose name `needSize` accepts are examined for their
// size; others at most for their kind (on POSIX the folder listing alone
// usually tells it). Errors name `path` as given: "open <path>: ...",
// "readdirent <path>: ...".
Error ListFolder(const std::string& path, bool followLink, bool (*needSize)(std::string_view name),
                 std::vector<FolderEntry>& out);

// Where the process looks for a library it loads by name, set first thing in
// each program: on Windows only the system's folder and the program's own
// (SetDefaultDllDirectories), never the current folder or PATH, where a
// planted DLL of a common name would run inside the program. A no-op
// elsewhere, where the loader searches no such folders.
void RestrictLibrarySearch();

// The program's arguments after its name, in UTF-8 (on Windows read from the
// wide command line, never through the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv);

// Makes the standard output and error streams carry UTF-8 bytes unchanged:
// on Windows a console shows them as UTF-8 and no line feed becomes CR LF, so
// output is the same bytes on every system. The console is shared with the
// shell that started the program, so its input and output code pages (and
// the mode EnableTerminalControls changes) are put back when the process
// exits, also when Ctrl+C or Ctrl+Break ends it. A no-op elsewhere.
void UseUtf8Output();

#ifndef _WIN32
// Starts `program` with `args` (program name not included), detached: nobody
// waits for it and no shell reads the arguments. `program` is looked up in
// PATH when it holds no separator. POSIX only: Windows opens files through
// the shell (OpenWithAssociatedProgram) and starts nothing else.
Error StartDetached(const std::string& program, const std::vector<std::string>& args);
#endif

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
// Makes the terminal on `fd` act on control sequences such as ESC[K (erase
// to the end of the line): on Windows it turns on the console's
// virtual-terminal processing, which the classic console lacks and shows as
// "<-[K". False when the terminal cannot: the caller then does without them.
bool EnableTerminalControls(int fd);
// Width in columns of the terminal on `fd`; 0 when it is none or unknown.
int TerminalColumns(int fd);
// A secret's bytes (the login's password) in memory of their own: kept out
// of core dumps (MADV_DONTDUMP) and, where the system allows, out of swap
// (mlock, VirtualLock); zeroed whenever replaced, cleared or freed. Never
// copied: whoever needs the secret reads View() while the holder lives.
class Secret {
 public:
  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // Replaces the content with `text`, zeroing what was there.
  Secret& operator=(std::string_view text);
  // Adds one byte at the end (a secret typed key by key); PopBack takes the
  // last away.
  void Append(char c);
  void PopBack();
  // Zeroes the content; the secret is then empty.
  void Clear();

  std::string_view View() const { return {data_, size_}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  void Reserve(std::size_t bytes);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // of the mapping at data_
};

// Overwrites `s` with zeros where the compiler cannot leave it out, for a
// transient copy of a secret (a request body, a line read) before it goes.
void Wipe(std::string& s);

// Prints `prompt` on the terminal and reads one line from it without echo
// into `out`. The line feed is not part of it; "no password given" when the
// input ended before any character. The echo comes back also when Ctrl+C
// (or a signal that ends the program) comes at the prompt.
Error ReadSecretFromTerminal(const std::string& prompt, Secret& out);
// Ctrl+C (and Ctrl+Break on Windows) sets `flag` and nothing else, every time:
// a second one no longer ends the process, which then still writes what it has
// to say. `flag` must outlive the process's use of the handler.
void InstallInterruptFlag(std::atomic<bool>* flag);

// ---- The system's network settings ----

// The proxy that the current user's system settings choose for a request to
// `url`, in the form libcurl takes ("http://host:port"); empty for a direct
// connection. `byHand`: the user typed it into the settings, rather than
// automatic detection or a PAC script naming it, which whoever answers on
// the network can do. Only for when no proxy environment variable is set.
//   On Windows: the user's proxy settings (WinHttpGetIEProxyConfigForCurrentUser).
// Automatic detection and a PAC script are run through WinHttpGetProxyForUrl,
// detection first, then the script; their answer is kept for each scheme,
// host and port while the settings stay the same, and detection that finds
// nothing is not tried again until they change. Without an answer from
// either, the manual proxy applies unless its bypass list names the host. A
// loopback host is always reached directly.
//   Elsewhere there are no such settings and the answer is always empty.
struct SystemProxy {
  std::string address;
  bool byHand = false;
};
SystemProxy SystemProxyFor(const std::string& url);

// Whether a proxy that asks for NTLM or Negotiate can be answered with the
// login the user signed in to the system with (SSPI on Windows), with no
// name or password of the program's own. NTLM answers can be cracked or
// relayed, so they go only to a proxy the user named by hand (or in the
// environment); Negotiate (Kerberos) authenticates the proxy too and may go
// to any.
inline constexpr bool kProxyLoginFromSystem =
#ifdef _WIN32
    true;
#else
    false;
#endif

// A library's message text as UTF-8. On Windows libcurl writes its system
// texts in the narrow encoding of the C runtime, which for Spanish texts is
// not UTF-8; valid UTF-8 is returned unchanged, on every system.
std::string LibraryTextToUtf8(std::string_view text);

namespace testing {
// How many times this process has run automatic proxy detection or a PAC
// script (WinHttpGetProxyForUrl); always 0 where there is none.
int AutoProxyRuns();
}  // namespace testing

}  // namespace novu::platform
