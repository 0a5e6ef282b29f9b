// The process, the POSIX half.
#include "platform/process.h"

#ifndef _WIN32

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/system_text.h"

extern char** environ;

namespace novu::platform {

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

std::vector<std::string> Arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void RestrictLibrarySearch() {}

}  // namespace novu::platform

#endif  // !_WIN32
