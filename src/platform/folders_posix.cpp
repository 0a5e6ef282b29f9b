// Folders, the POSIX half.
#include "platform/folders.h"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix_util.h"
#include "platform/system_text.h"

namespace novu::platform {

namespace {

EntryStatus StatusOf(const struct stat& st) {
  EntryStatus s;
  s.kind = S_ISDIR(st.st_mode)   ? EntryKind::kFolder
           : S_ISREG(st.st_mode) ? EntryKind::kFile
                                 : EntryKind::kOther;
  s.size = static_cast<std::int64_t>(st.st_size);
  return s;
}

// Creates the folder `p` (no trailing "/") and its missing parents with
// `mode`; 0 or the errno of the step that failed.
int MakeFolders(const std::string& p, mode_t mode) {
  if (::mkdir(p.c_str(), mode) == 0) return 0;
  int e = errno;
  if (e == ENOENT) {
    const auto slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      if (const int parent = MakeFolders(p.substr(0, slash), mode)) return parent;
      if (::mkdir(p.c_str(), mode) == 0) return 0;
      e = errno;
    }
  }
  // A folder that is there already is no failure, whoever made it.
  struct stat st;
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return e;
}

}  // namespace

std::string AppDataDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

Error StatEntry(const std::string& path, EntryStatus& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OpError("stat", path, errno);
  out = StatusOf(st);
  return {};
}

Error CreateFolders(const std::string& path, Access access) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const bool own = access == Access::kPrivate;
  if (const int e = p.empty() ? ENOENT : MakeFolders(p, own ? 0700 : 0777))
    return OpError("mkdir", path, e);
  if (own) {
    // One an older version made, or the user opened up: back to theirs alone.
    if (const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        fd >= 0) {
      (void)::fchmod(fd, 0700);
      ::close(fd);
    }
  }
  return {};
}

Error ListFolder(const std::string& path, bool followLink, bool (*needSize)(std::string_view name),
                 std::vector<FolderEntry>& out) {
  out.clear();
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return OpError("open", path, errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return OpError("open", path, e);
  }
  errno = 0;
  while (const dirent* de = ::readdir(dir)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    FolderEntry& e = out.emplace_back();
    e.name = n;
    // Only entries that need their size are examined; the listing tells the
    // others' type unless the file system leaves it unknown.
    const bool sized = needSize(e.name);
    if (de->d_type == DT_DIR) {
      e.status.kind = EntryKind::kFolder;
    } else if (sized || de->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        e.examineError = Error::Of(SystemErrorText(errno));
      } else {
        e.status = StatusOf(st);
        e.examined = true;
      }
    }
    errno = 0;
  }
  const int readErr = errno;
  ::closedir(dir);
  if (readErr != 0) return OpError("readdirent", path, readErr);
  return {};
}

}  // namespace novu::platform

#endif  // !_WIN32
