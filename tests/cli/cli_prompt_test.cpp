// The password prompt on a real terminal (a pseudo-terminal): no echo while
// it is typed, and the echo back when Ctrl+C ends the program at the prompt,
// so the shell that started it is not left typing blind; and the run's
// summary that a terminal gets at the end. Linux only.

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "support/dev_server.h"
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

// Whoever runs an upload at a terminal reads at its end the same summary as
// the window's status, after the rows.
TEST(TerminalSummary, TheRunEndsWithTheWindowsSummary) {
  novu::testing::TempFolder tmp;
  const std::string user = "ana@example.mx", pass = "clave-de-ana";
  novu::testing::DevServer server(DORVEL_DEV_SERVER, novu::testing::U8Path(tmp.path() + "/server"),
                                  novu::testing::AccountsJson(user, pass, {"AAA010101AAA"}));
  ASSERT_TRUE(server.Ok());
  const std::string dir = tmp.path() + "/cfdi";
  ASSERT_TRUE(std::filesystem::create_directories(novu::testing::U8Path(dir)));
  std::ofstream(novu::testing::U8Path(dir + "/a.xml"))
      << novu::testing::Cfdi33("AAA010101AAA", "XAXX010101000");
  std::ofstream(novu::testing::U8Path(dir + "/b.xml"))
      << novu::testing::Cfdi33("AAA010101AAA", "XAXX010101000", 600);
  std::ofstream(novu::testing::U8Path(dir + "/c.xml")) << "<Retenciones/>";
  const std::string config = tmp.path() + "/config";
  const std::string url = server.Url();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::execl(DORVEL_CLI, DORVEL_CLI, "upload", "--server", url.c_str(), "--user", user.c_str(),
            dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_NE(ReadUntil(master, ": ").find("Contraseña de"), std::string::npos);
  const std::string typed = pass + "\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::string seen = ReadUntil(master, "no son CFDI");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << seen;
  const auto summary = seen.find("2 subidos \u00B7 1 no son CFDI");
  ASSERT_NE(summary, std::string::npos) << seen;
  EXPECT_GT(summary, seen.find("\"summary\":true")) << "after the rows: " << seen;
}

}  // namespace
