// The password prompt on a real terminal (a pseudo-terminal): no echo while
// it is typed, and the echo back when Ctrl+C ends the program at the prompt,
// so the shell that started it is not left typing blind. Linux only.

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/temp_folder.h"

namespace {

// Reads from `fd` until `what` has come, within a bound; what was read.
std::string ReadUntil(int fd, const std::string& what) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[256];
  while (seen.find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tick{1, 0};
    if (::select(fd + 1, &set, nullptr, nullptr, &tick) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen;
}

bool Echoes(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO);
}

TEST(PasswordPrompt, CtrlCAtThePromptGivesTheEchoBack) {
  novu::testing::TempFolder tmp;
  const std::string config = tmp.path() + "/config";
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::execl(DORVEL_CLI, DORVEL_CLI, "upload", "--server", "http://127.0.0.1:9", "--user",
            "ana@example.mx", tmp.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(Echoes(master)) << "a terminal starts with echo";
  const std::string prompt = ReadUntil(master, "Contraseña de ana@example.mx: ");
  ASSERT_NE(prompt.find("Contraseña de ana@example.mx: "), std::string::npos) << prompt;
  EXPECT_FALSE(Echoes(master)) << "no echo while the password is typed";

  ASSERT_EQ(::write(master, "secre\x03", 6), 6);  // a few keys, then Ctrl+C
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(Echoes(master)) << "the echo is back after Ctrl+C";
  ::close(master);
}

}  // namespace
