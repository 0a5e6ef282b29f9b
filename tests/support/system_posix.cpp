// The support library on POSIX systems.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_folder.h"

// POSIX leaves this declaration to the program; the Process constructor copies the inherited
// variables from it.
extern char** environ;

namespace novu::testing {
namespace {

// Descriptor by descriptor, so that trees deeper than the path length limit
// go too, and folders a test made unreadable are opened up first.
void RemoveTreeAt(int parentFd, const std::string& name) {
  // This removes files and symbolic links themselves; a folder makes it fail and is handled below.
  if (::unlinkat(parentFd, name.c_str(), 0) == 0) return;
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Unreadable: allow ourselves in and try once more.
    if (::fchmodat(parentFd, name.c_str(), 0700, 0) != 0) return;
    const int again =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Recursing only after a successful open keeps a folder that stays shut from recursing
    // forever.
    if (again < 0) return;
    ::close(again);
    RemoveTreeAt(parentFd, name);
    return;
  }
  ::fchmod(fd, 0700);
  // The names are gathered before anything is deleted, since changing a folder during readdir can
  // upset the listing.
  std::vector<std::string> names;
  // On success the stream owns `fd` and closedir closes it, so only the other branch closes it
  // directly.
  if (DIR* d = ::fdopendir(fd)) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    for (const std::string& n : names) RemoveTreeAt(::dirfd(d), n);
    ::closedir(d);
  } else {
    ::close(fd);
  }
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string ServicePath(const std::string& path) { return path; }

void RemoveTree(const std::string& path) {
  if (!path.empty()) RemoveTreeAt(AT_FDCWD, path);
}

// `pid` is positive only while there is a child not yet waited for. Collected output goes through
// files rather than pipes, so a program that writes a lot cannot block before Wait reads it.
struct Process::Impl {
  TempFolder io;
  RunOptions options;
  pid_t pid = -1;
  int pipeFd = -1;
  std::string outPath, errPath;

  RunResult Collect(int waitStatus, bool waited) {
    RunResult r;
    r.started = true;
    // An exit with 3 gives 3, while death by a signal leaves -1.
    if (waited && WIFEXITED(waitStatus)) r.status = WEXITSTATUS(waitStatus);
    if (options.out == RunOptions::Out::kCollect) r.out = ReadAll(outPath);
    if (options.stderrFile.empty()) r.err = ReadAll(errPath);
    return r;
  }
};

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 RunOptions options)
    : impl_(std::make_unique<Impl>()) {
  Impl& p = *impl_;
  p.options = std::move(options);
  // Input comes from a file, so the program meets the end of input right after the last byte.
  const std::string inPath = p.io.Write("in", p.options.input);
  p.outPath = p.options.out == RunOptions::Out::kFile ? p.options.stdoutFile : p.io / "out";
  p.errPath = p.options.stderrFile.empty() ? p.io / "err" : p.options.stderrFile;

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `argStrings`, which must be complete by now and outlive the spawn;
  // growing it later could move the strings.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // "A=b=c" gives the name "A", as only the first equals sign separates.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Inherited entries for a changed name are dropped even when the new value is empty, which is
    // how a variable gets removed.
    for (const auto& [n, v] : p.options.env) replaced = replaced || n == name;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& [n, v] : p.options.env)
    if (!v.empty()) envStrings.push_back(n + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2] = {-1, -1};
  const bool piped =
      p.options.out == RunOptions::Out::kPipe || p.options.out == RunOptions::Out::kClosedPipe;
  // Close-on-exec keeps the child from holding spare pipe ends; with a read end of its own it
  // would never meet a broken pipe. The copy made by dup2 on descriptor 1 stays open.
  if (piped && ::pipe2(fds, O_CLOEXEC) != 0) return;
  // The reader goes before the program starts: its very first write must
  // meet a pipe nobody reads.
  if (p.options.out == RunOptions::Out::kClosedPipe) {
    ::close(fds[0]);
    fds[0] = -1;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  if (piped)
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order, so relative output paths are opened from the parent's folder, before
  // the change to `workDir`.
  if (!p.options.workDir.empty())
    posix_spawn_file_actions_addchdir_np(&fa, p.options.workDir.c_str());
  const int rc = ::posix_spawn(&p.pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must go, or ReadLine would wait forever after the program has ended.
  if (piped) {
    ::close(fds[1]);
    p.pipeFd = fds[0];
  }
  // After a failed spawn the content of `pid` is unspecified, and Started relies on it.
  if (rc != 0) p.pid = -1;
}

Process::~Process() {
  // Wait resets `pid`, so a finished program's id, perhaps reused by now, is not signalled.
  if (impl_->pid > 0) {
    ::kill(impl_->pid, SIGKILL);
    int status = 0;
    ::waitpid(impl_->pid, &status, 0);
  }
  if (impl_->pipeFd >= 0) ::close(impl_->pipeFd);
}

bool Process::Started() const { return impl_->pid > 0; }

long Process::Id() const { return impl_->pid; }

// Reads one byte at a time, so nothing past the line feed is taken from the pipe. A blank line and
// the end of output both give an empty string; a last line without a line feed is still returned.
std::string Process::ReadLine() {
  std::string line;
  char c;
  while (impl_->pipeFd >= 0 && ::read(impl_->pipeFd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

RunResult Process::Wait() {
  // A program that did not start, or was already waited for, gives a default result with `started`
  // false.
  if (impl_->pid <= 0) return {};
  int status = 0;
  pid_t done;
  // A signal handled by the test itself may interrupt the wait, which is then taken up again.
  do done = ::waitpid(impl_->pid, &status, 0);
  while (done < 0 && errno == EINTR);
  impl_->pid = -1;
  return impl_->Collect(status, done > 0);
}

// A program that handles SIGTERM and exits reports its own status; one killed by it reports -1.
// One that ignores it keeps this call waiting.
RunResult Process::Stop() {
  if (impl_->pid > 0) ::kill(impl_->pid, SIGTERM);
  return Wait();
}

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

Socket ListenLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reports.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

Socket AcceptConnection(Socket listener) {
  const int fd = ::accept(static_cast<int>(listener), nullptr, nullptr);
  return fd < 0 ? kNoSocket : fd;
}

// The connection succeeds once the listener's queue takes it, without waiting for accept().
Socket ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

long ReceiveSome(Socket s, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(static_cast<int>(s), buffer, size, 0));
}

long SendSome(Socket s, const char* data, std::size_t size) {
  // Without this flag, writing to a closed connection would raise SIGPIPE, which by default ends
  // the whole test process.
  return static_cast<long>(::send(static_cast<int>(s), data, size, MSG_NOSIGNAL));
}

// The descriptor stays allocated until CloseSocket, so its number cannot be reused while another
// thread is still reading.
void ShutdownSocket(Socket s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }

void CloseSocket(Socket s) { ::close(static_cast<int>(s)); }

}  // namespace novu::testing
