#pragma once
// Folders: the user's application data, making them, and what they hold.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/files.h"

namespace novu::platform {

// The user's roaming application-data folder without a trailing separator:
// FOLDERID_RoamingAppData on Windows, $XDG_CONFIG_HOME or ~/.config elsewhere. Empty
// when it cannot be determined.
std::string AppDataDir();

// Creates the folder `path` and whichever of its parents are missing; an
// existing folder is no error. With Access::kPrivate every folder made is
// for the user alone, and `path` itself, when it was there already, is set
// back to that (unless it is a link, which is left as it is). Error: "mkdir
// <path>: <system text>".
Error CreateFolders(const std::string& path, Access access = Access::kShared);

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

}  // namespace novu::platform
