// Files, the POSIX half.
#include "platform/files.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix_util.h"

namespace novu::platform {

// Works straight on POSIX descriptors and turns a failed call's errno into an Error through
// OpError. The functions that write content share WriteAll, which finishes partial writes; the
// atomic replacement adds a flush, a rename and a flush of the folder. Reading judges the opened
// descriptor rather than the path, then reads up to a bound. Where cleanup could overwrite errno
// before it is reported, it is copied first.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string cwd(256, '\0');
  // ERANGE means the buffer is too small, so it grows 256, 512, 1024 and so on; another error
  // gives the path back unchanged.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  // In "/home/u", "././a.txt" becomes "/home/u/a.txt" and "./" becomes "/home/u"; a ".." is kept
  // as it is.
  std::string_view rest = path;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  if (rest == ".") rest = {};
  if (rest.empty()) return cwd;
  return cwd + (cwd.back() == '/' ? "" : "/") + std::string(rest);
}

Result<FileHandle> OpenForAppend(const std::string& path) {
  Result<FileHandle> r{kNoFile, {}};
  // The mode 0600 counts only when the file is created, so an existing one needs the fchmod below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    r.err = OpError("open", path, errno);
  } else {
    // A file an older version made readable by others.
    (void)::fchmod(fd, 0600);
    r.value = fd;
  }
  return r;
}

bool WriteAll(FileHandle file, std::string_view data) {
  const int fd = static_cast<int>(file);
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // Interrupted before a byte was written: `data` is unchanged, so the same write is repeated.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take less than asked: of 10 bytes with 4 taken, the next pass sends the other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }

Error MakePrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return OpError("open", path, errno);
  const bool ok = ::fchmod(fd, 0600) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok) return OpError("chmod", path, e);
  return {};
}

Error WriteNewFile(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return OpError("open", path, errno);
  const bool ok = WriteAll(fd, data);
  // close may change errno, so the write's error is kept; it is also the one reported when both
  // fail.
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) return OpError("write", path, saved);
  if (!closed) return OpError("close", path, errno);
  return {};
}

Error WriteFileAtomically(const std::string& path, std::string_view data, Access access) {
  static std::atomic<unsigned> serial{0};
  const mode_t mode = access == Access::kPrivate ? 0600 : 0644;
  std::string temp;
  int fd = -1;
  // Only a name already taken leads to another try, with the next serial; other errors end the
  // loop at once.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return OpError("open", temp, errno);
  // Flushed before the rename, or the new name could reach the disk ahead of the data.
  const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  const int closeErr = errno;
  if (!ok || !closed) {
    ::unlink(temp.c_str());
    return OpError(ok ? "close" : "write", temp, ok ? closeErr : saved);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return OpError("rename", temp + " " + path, e);
  }
  // The rename itself lasts once the folder's entry is on disk.
  const auto slash = path.find_last_of('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Error ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  out.clear();
  // Leaves the descriptor to its callers, which close it first.
  const auto over = [&] {
    out.clear();
    return Error::Of("read " + path, ErrorCode::kTooLarge);
  };
  // A link is not followed, and a pipe or a device, which could block the
  // reader forever or never end, is opened without waiting and then refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP) return Error::Of("open " + path + ": " + kIsLinkText, ErrorCode::kUnreadable);
    return OpError("open", path, e);
  }
  struct stat st;
  // Asked of the descriptor, so the answer holds for the file being read even if the path is
  // renamed meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return OpError("stat", path, e);
  }
  // A folder opens for reading without error, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return OpError("read", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::Of("open " + path + ": " + kNotRegularText, ErrorCode::kUnreadable);
  }
  // Back to blocking reads, as a file on a slow disk or share needs.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // One byte more than the size: the read that returns 0 then needs no growth.
  const bool sized = st.st_size > 0;
  if (sized && static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return over();
  }
  out.resize(sized ? static_cast<std::size_t>(st.st_size) + 1
                   : std::min<std::size_t>(64 * 1024, maxBytes + 1));
  std::size_t used = 0;
  for (;;) {
    // With `maxBytes` 100 the buffer can hold 101 bytes; the 101st shows that the file is too
    // long.
    if (used > maxBytes) {
      ::close(fd);
      return over();
    }
    // A full buffer must grow first: a read with no room returns 0, which would pass for the end
    // of the file.
    if (used == out.size()) out.resize(std::min<std::size_t>(out.size() * 2, maxBytes + 1));
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      out.clear();
      return OpError("read", path, e);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return {};
}

bool IsMissing(const std::string& path) {
  struct stat st;
  // ENOTDIR means that a part of the path before the last is not a folder, so nothing can exist
  // below it.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace novu::platform

#endif  // !_WIN32
