// dorvel-cli's command line: the command named first, then its arguments.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "config.h"
#include "platform/platform.h"

namespace novu::cli {

int UsageError(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "dorvel-cli: %s\n", message.c_str());
  std::fputs(
      "usage:\n"
      "  dorvel-cli scan DIR\n"
      "  dorvel-cli inspect FILE...\n"
      "  dorvel-cli upload [--server URL] --user EMAIL [--dry-run] [--partial] [--skip-uploaded] "
      "DIR\n"
      "  dorvel-cli history [--since DATE] [--rfc RFC] [--path SUBSTRING] [--uuid UUID]\n"
      "  dorvel-cli --version\n",
      stderr);
  return 2;
}

int Main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader that went away is a write error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  platform::UseUtf8Output();
  std::vector<std::string> args = platform::Arguments(argc, argv);
  if (args.empty()) return UsageError("");
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "scan") return RunScan(args);
  if (command == "inspect") return RunInspect(args);
  if (command == "upload") return RunUpload(args);
  if (command == "history") return RunHistory(args);
  if (command == "--version") {
    std::printf("dorvel-cli %s\n", config::kVersion);
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    UsageError("");
    return 0;
  }
  return UsageError("unknown command '" + command + "'");
}

}  // namespace novu::cli
