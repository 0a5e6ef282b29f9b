#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "novu_version.h"

namespace novu::cli {

int UsageError(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "dorvel-cli: %s\n", message.c_str());
  std::fputs(
      "usage:\n"
      "  dorvel-cli scan DIR\n"
      "  dorvel-cli inspect FILE...\n"
      "  dorvel-cli upload [--server URL] --user EMAIL [--dry-run] DIR\n"
      "  dorvel-cli --version\n",
      stderr);
  return 2;
}

}  // namespace novu::cli

int main(int argc, char** argv) {
  using namespace novu::cli;
  if (argc < 2) return UsageError("");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "scan") return RunScan(args);
  if (command == "inspect") return RunInspect(args);
  if (command == "upload") return RunUpload(args);
  if (command == "--version") {
    std::printf("dorvel-cli %s\n", NOVU_VERSION);
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    UsageError("");
    return 0;
  }
  return UsageError("unknown command '" + command + "'");
}
