#pragma once
// Files: reading, writing and looking at them, by UTF-8 path.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::platform {

inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// `path` (UTF-8) as a full path, resolved against the current folder when it
// is relative, so that it still names the file once the current folder has
// changed; the system's own form, without following links. An empty path,
// or one the system cannot resolve, comes back unchanged.
std::string AbsolutePath(const std::string& path);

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
// <path>: <system text>"; a file over the bound fails with "read <path>",
// code ErrorCode::kTooLarge. The code of an open that found nothing by that
// name is ErrorCode::kNotFound; of anything else there that could not be
// read (access denied, a folder, held by another program), another one.
Error ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes);

}  // namespace novu::platform
