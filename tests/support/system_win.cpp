// The support library on Windows: wide (UTF-16) calls only, UTF-8 inside.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h after winsock2.h: first, it would bring in the older winsock.h.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/process.h"
#include "support/system.h"
#include "support/temp_folder.h"

namespace novu::testing {
namespace {

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quoted so that CommandLineToArgvW and the C runtime give `arg` back.
void AppendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!cmd.empty()) cmd += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    cmd.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return towupper(x) == towupper(y); });
}

// The inherited environment with `changes` applied, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e; e += wcslen(e) + 1) entries.emplace_back(e);
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring n = Widen(name);
    std::erase_if(entries, [&](const std::wstring& e) {
      // Entries such as "=C:=C:\" name a drive's folder, not a variable.
      const size_t eq = e.find(L'=', 1);
      return SameName(e.substr(0, eq), n);
    });
    if (!value.empty()) entries.push_back(n + L"=" + Widen(value));
  }
  std::wstring block;
  for (const std::wstring& e : entries) block.append(e).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

HANDLE OpenFor(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A program without the .exe of Windows programs: the Linux build of the
// stand-in service, which the tests start under Wine.
bool IsLinuxProgram(const std::string& program) {
  return program.size() < 4 || _stricmp(program.c_str() + program.size() - 4, ".exe") != 0;
}

// The script that runs a Linux program for a test under Wine. Wine starts a
// Linux program with the standard streams of the Wine process itself and
// hands back no handle for it, so the shell gives it its own streams (files
// the test reads) and writes down its process id and, once it has ended, its
// exit status. Arguments: input, output, error, pid file, status file,
// program, its arguments.
constexpr char kLinuxLauncher[] =
    "i=$1 o=$2 e=$3 p=$4 s=$5; shift 5; exec </dev/null >/dev/null 2>&1; "
    "\"$@\" <\"$i\" >\"$o\" 2>\"$e\" & echo $! >\"$p.new\" && mv \"$p.new\" \"$p\"; "
    "wait $!; echo $? >\"$s.new\" && mv \"$s.new\" \"$s\"";

// Waits until `ready` holds; false after a minute, which only a broken run explains.
template <class Ready>
bool WaitUntil(Ready ready) {
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (!ready()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(5);
  }
  return true;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string ServicePath(const std::string& path) {
  // Wine's own export; absent on a real Windows, where no Linux service runs.
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return path;
  char* unix = toUnix(Widen(path).c_str());
  if (!unix) return path;
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(U8Path(path), ignored);
}

struct Process::Impl {
  TempFolder io;
  RunOptions options;
  std::string outPath, errPath;
  // A Windows program.
  HANDLE process = nullptr;
  DWORD id = 0;
  HANDLE pipe = nullptr;
  // A Linux program, started through kLinuxLauncher.
  bool linux = false;
  long unixPid = 0;
  std::string statusPath;
  size_t outRead = 0;  // how much of its output ReadLine has handed out
  // Why the program did not start, for the failing test's output: a run that
  // never started otherwise looks like one that ended without a word.
  std::string startFailure;

  RunResult Collect() {
    RunResult r;
    r.started = true;
    if (linux) {
      WaitUntil([&] { return Exists(statusPath); });
      const std::string status = ReadAll(statusPath);
      if (!status.empty()) r.status = std::atoi(status.c_str());
      unixPid = 0;
    } else {
      WaitForSingleObject(process, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE)
        r.status = static_cast<int>(code);
      CloseHandle(process);
      process = nullptr;
    }
    if (options.out == RunOptions::Out::kCollect) r.out = ReadAll(outPath);
    if (options.stderrFile.empty()) r.err = ReadAll(errPath);
    return r;
  }

  void StartLinux(const std::string& program, const std::vector<std::string>& args,
                  const std::string& inPath) {
    linux = true;
    const std::string pidPath = io / "pid";
    statusPath = io / "status";
    std::wstring cmd;
    for (const std::string& a :
         {std::string("/bin/sh"), std::string("-c"), std::string(kLinuxLauncher), std::string("sh"),
          ServicePath(inPath), ServicePath(outPath), ServicePath(errPath), ServicePath(pidPath),
          ServicePath(statusPath), program})
      AppendQuoted(cmd, Widen(a));
    for (const std::string& a : args) AppendQuoted(cmd, Widen(a));
    std::wstring env = EnvironmentBlock(options.env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), nullptr, &si, &pi))
      return;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (WaitUntil([&] { return Exists(pidPath); })) unixPid = std::atol(ReadAll(pidPath).c_str());
  }
};

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 RunOptions options)
    : impl_(std::make_unique<Impl>()) {
  Impl& p = *impl_;
  p.options = std::move(options);
  const std::string inPath = p.io.Write("in", p.options.input);
  p.outPath = p.options.out == RunOptions::Out::kFile ? p.options.stdoutFile : p.io / "out";
  p.errPath = p.options.stderrFile.empty() ? p.io / "err" : p.options.stderrFile;
  if (IsLinuxProgram(program)) {
    // Its output is a file that ReadLine follows.
    p.StartLinux(program, args, inPath);
    return;
  }

  const bool piped =
      p.options.out == RunOptions::Out::kPipe || p.options.out == RunOptions::Out::kClosedPipe;
  HANDLE in = OpenFor(inPath, false);
  HANDLE err = OpenFor(p.errPath, true);
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE readEnd = nullptr;
  if (piped) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (CreatePipe(&readEnd, &out, &inherit, 0))
      SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    else
      out = INVALID_HANDLE_VALUE;
    // The reader goes before the program starts: its very first write must
    // meet a pipe nobody reads.
    if (readEnd && p.options.out == RunOptions::Out::kClosedPipe) {
      CloseHandle(readEnd);
      readEnd = nullptr;
    }
  } else {
    out = OpenFor(p.outPath, true);
  }

  std::wstring cmd;
  AppendQuoted(cmd, Widen(program));
  for (const std::string& a : args) AppendQuoted(cmd, Widen(a));
  std::wstring env = EnvironmentBlock(p.options.env);
  const std::wstring workDir = Widen(p.options.workDir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const bool ok =
      in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     env.data(), workDir.empty() ? nullptr : workDir.c_str(), &si, &pi);
  const DWORD startError = ok ? 0 : GetLastError();
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok && readEnd) {
    CloseHandle(readEnd);
    readEnd = nullptr;
  }
  p.pipe = readEnd;
  if (!ok) {
    p.startFailure = "the test could not start " + program + " (Windows error " +
                     std::to_string(startError) + ")";
    return;
  }
  CloseHandle(pi.hThread);
  p.process = pi.hProcess;
  p.id = pi.dwProcessId;
}

Process::~Process() {
  if (impl_->process) {
    TerminateProcess(impl_->process, 1);
    WaitForSingleObject(impl_->process, INFINITE);
    CloseHandle(impl_->process);
  } else if (impl_->unixPid > 0) {
    Stop();
  }
  if (impl_->pipe) CloseHandle(impl_->pipe);
}

bool Process::Started() const { return impl_->process != nullptr || impl_->unixPid > 0; }

long Process::Id() const { return impl_->process ? static_cast<long>(impl_->id) : impl_->unixPid; }

std::string Process::ReadLine() {
  Impl& p = *impl_;
  std::string line;
  if (p.linux) {
    // Follows the output file until a whole line is there or the program ended.
    size_t end = std::string::npos;
    std::string text;
    WaitUntil([&] {
      const bool ended = Exists(p.statusPath);
      text = ReadAll(p.outPath);
      end = text.find('\n', p.outRead);
      return end != std::string::npos || ended;
    });
    if (end == std::string::npos) end = text.size();
    if (p.outRead < text.size()) line = text.substr(p.outRead, end - p.outRead);
    p.outRead = std::min(end + 1, text.size());
    return line;
  }
  char c;
  DWORD n = 0;
  while (p.pipe && ReadFile(p.pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

RunResult Process::Wait() {
  if (!Started()) {
    RunResult r;
    r.err = impl_->startFailure;
    return r;
  }
  return impl_->Collect();
}

RunResult Process::Stop() {
  if (impl_->process) {
    TerminateProcess(impl_->process, 1);
    RunResult r = Wait();
    r.status = -1;  // terminated is not exited
    return r;
  }
  if (impl_->unixPid > 0) Run("/bin/kill", {"-TERM", std::to_string(impl_->unixPid)});
  return Wait();
}

void SetEnv(const std::string& name, const std::string& value) {
  // The C runtime's copy is the one getenv reads; _putenv_s updates it and
  // the process's own.
  _putenv_s(name.c_str(), value.c_str());
}

void UnsetEnv(const std::string& name) { _putenv_s(name.c_str(), ""); }

namespace {

// Winsock needs starting once per process before the first socket.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  return addr;
}

Socket Wrap(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }
SOCKET Unwrap(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

Socket ListenLoopback(int& port) {
  StartWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr = Loopback(0);
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ntohs(addr.sin_port);
  return Wrap(s);
}

Socket AcceptConnection(Socket listener) {
  return Wrap(::accept(Unwrap(listener), nullptr, nullptr));
}

Socket ConnectLoopback(int port) {
  StartWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  const sockaddr_in addr = Loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return Wrap(s);
}

long ReceiveSome(Socket s, char* buffer, std::size_t size) {
  const int n = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  return ::recv(Unwrap(s), buffer, n, 0);
}

// Windows raises no signal for a peer that has gone; the send just fails.
long SendSome(Socket s, const char* data, std::size_t size) {
  const int n = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  return ::send(Unwrap(s), data, n, 0);
}

void ShutdownSocket(Socket s) {
  ::shutdown(Unwrap(s), SD_BOTH);
  // Shutting down alone leaves a thread blocked in recv() waiting (Wine);
  // cancelling the socket's pending I/O ends that wait.
  CancelIoEx(reinterpret_cast<HANDLE>(Unwrap(s)), nullptr);
}

void CloseSocket(Socket s) { ::closesocket(Unwrap(s)); }

}  // namespace novu::testing
