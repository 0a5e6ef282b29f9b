// The POSIX half of the platform layer (Linux and the other Unix systems).
#include "platform/platform.h"
#include "platform/secret_pages.h"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <thread>

extern char** environ;

namespace novu::platform {

namespace {

Error OpError(std::string_view op, const std::string& path, int err) {
  std::string text;
  text.reserve(op.size() + path.size() + 40);
  text.append(op).append(" ").append(path).append(": ").append(SystemErrorText(err));
  // Whether the file is missing or only unreadable is what tells the user
  // what to do about it.
  const bool missing = err == ENOENT || err == ENOTDIR;
  return Error::Of(std::move(text), missing ? ErrorCode::kNotFound : ErrorCode::kUnreadable);
}

std::atomic<std::atomic<bool>*> g_interruptFlag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  if (auto* flag = g_interruptFlag.load()) flag->store(true);
}

}  // namespace

std::string SystemErrorText(int code) {
  char buf[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // GNU strerror_r: returns the message, possibly not in buf.
  return ::strerror_r(code, buf, sizeof buf);
#else
  if (::strerror_r(code, buf, sizeof buf) != 0) return "error " + std::to_string(code);
  return buf;
#endif
}

bool FlushStandardOutput(std::string& reason, bool* readerGone) {
  reason.clear();
  if (readerGone) *readerGone = false;
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (errno != 0) reason = SystemErrorText(errno);
  if (readerGone) *readerGone = errno == EPIPE;
  return false;
}

std::string AppDataDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

Error StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error::Of(program + ": " + SystemErrorText(rc));
  // Nobody waits for the program; a small detached reaper keeps it from
  // lingering as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Error OpenWithAssociatedProgram(const std::string& path) {
  return StartDetached("xdg-open", {path});
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string cwd(256, '\0');
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  std::string_view rest = path;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  if (rest == ".") rest = {};
  if (rest.empty()) return cwd;
  return cwd + (cwd.back() == '/' ? "" : "/") + std::string(rest);
}

Result<FileHandle> OpenForAppend(const std::string& path) {
  Result<FileHandle> r{kNoFile, {}};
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
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void TuneAllocatorForWorkers() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising the mapping threshold
  // after a large block is freed, so large documents keep going straight back
  // to the system.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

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
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return OpError("open", temp, errno);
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
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Error ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes,
                    ReadFailure* why) {
  out.clear();
  ReadFailure ignored;
  ReadFailure& failure = why ? *why : ignored;
  failure = ReadFailure::kOther;
  const auto over = [&] {
    out.clear();
    failure = ReadFailure::kTooLarge;
    return Error::Of("read " + path);
  };
  // A link is not followed, and a pipe or a device, which could block the
  // reader forever or never end, is opened without waiting and then refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) failure = ReadFailure::kNotFound;
    if (e == ELOOP) return Error::Of("open " + path + ": " + kIsLinkText, ErrorCode::kUnreadable);
    return OpError("open", path, e);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return OpError("stat", path, e);
  }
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
    if (used > maxBytes) {
      ::close(fd);
      return over();
    }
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
  failure = ReadFailure::kNone;
  return {};
}

namespace {

EntryStatus StatusOf(const struct stat& st) {
  EntryStatus s;
  s.kind = S_ISDIR(st.st_mode)   ? EntryKind::kFolder
           : S_ISREG(st.st_mode) ? EntryKind::kFile
                                 : EntryKind::kOther;
  s.size = static_cast<std::int64_t>(st.st_size);
  return s;
}

}  // namespace

Error StatEntry(const std::string& path, EntryStatus& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OpError("stat", path, errno);
  out = StatusOf(st);
  return {};
}

namespace {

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

bool IsMissing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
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

std::vector<std::string> Arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseUtf8Output() {}

void RestrictLibrarySearch() {}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

// Every terminal emulator in use acts on ESC[K.
bool EnableTerminalControls(int fd) { return IsTerminal(fd); }

int TerminalColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

namespace {

// The terminal's settings while a secret is typed, for the signal handler
// that puts them back.
termios g_terminalBefore{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_promptActions[std::size(kPromptSignals)];

extern "C" void RestoreTerminalAndEnd(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminalBefore);
  // The signal's own way out, now that echo is back.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

namespace detail {

void* MapSecretPages(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_DONTDUMP
  (void)::madvise(p, bytes, MADV_DONTDUMP);
#endif
  // Out of swap where the limit on locked memory allows; nothing else needs it.
  (void)::mlock(p, bytes);
  return p;
}

void UnmapSecretPages(void* p, std::size_t bytes) {
  ::munlock(p, bytes);
  ::munmap(p, bytes);
}

void ZeroSecret(void* p, std::size_t bytes) {
  if (bytes) ::explicit_bzero(p, bytes);
}

std::size_t SecretPageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace detail

Error ReadSecretFromTerminal(const std::string& prompt, Secret& out) {
  out.Clear();
  termios old{};
  const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    g_terminalBefore = old;
    // Ctrl+C (or another signal that ends the program) at the prompt would
    // leave the terminal without echo for the shell that started us.
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
      ::sigaction(kPromptSignals[i], &sa, &g_promptActions[i]);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  WriteAll(STDERR_FILENO, prompt);
  bool gotAny = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gotAny = true;
    if (c == '\n') break;
    out.Append(c);
    c = 0;
  }
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
      ::sigaction(kPromptSignals[i], &g_promptActions[i], nullptr);
  }
  if (!out.empty() && out.View().back() == '\r') out.PopBack();
  if (!gotAny) return Error::Of("no password given");
  return {};
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
  g_interruptFlag.store(flag);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Kept for every Ctrl+C, not reset to the default after the first.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
}

// ---- The system's network settings ----

// Proxies come from the environment alone here.
SystemProxy SystemProxyFor(const std::string&) { return {}; }

std::string LibraryTextToUtf8(std::string_view text) { return std::string(text); }

namespace testing {
int AutoProxyRuns() { return 0; }
}  // namespace testing

}  // namespace novu::platform

#endif  // !_WIN32
