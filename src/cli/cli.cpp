// dorvel-cli's command line: the command named first, then its arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "config.h"
#include "platform/console.h"
#include "platform/process.h"

namespace novu::cli {

int UsageError(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "dorvel-cli: %s\n", message.c_str());
  std::fputs(
      "uso:\n"
      "  dorvel-cli scan CARPETA\n"
      "  dorvel-cli inspect ARCHIVO...\n"
      "  dorvel-cli upload [--server URL] --user CORREO [--dry-run] [--partial] [--skip-uploaded] "
      "[--limit NOMBRE=VALOR]... CARPETA\n"
      "  dorvel-cli history [--since FECHA] [--rfc RFC] [--path TEXTO] [--uuid UUID]\n"
      "  dorvel-cli --version\n",
      stderr);
  return 2;
}

int Main(int argc, char** argv) {
  // A reader that went away (`| head`) is seen as a failed write, which ends
  // the output quietly, instead of killing the process part way.
  platform::IgnoreBrokenPipe();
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
  return UsageError("comando desconocido: '" + command + "'");
}

}  // namespace novu::cli
