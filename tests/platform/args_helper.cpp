// Test helper started by StartDetached: writes the arguments it received
// after the first (the output file) to that file, each followed by a NUL,
// then "end". The file appears whole (written beside it, then renamed).
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = novu::platform::Arguments(argc, argv);
  if (args.empty()) return 2;
  std::string text;
  for (std::size_t i = 1; i < args.size(); ++i) text.append(args[i]).push_back('\0');
  text += "end";
  const std::string& out = args[0];
  if (novu::platform::WriteNewFile(out + ".part", text)) return 1;
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(std::u8string(out.begin(), out.end()) + u8".part"),
                          std::filesystem::path(std::u8string(out.begin(), out.end())), ec);
  return ec ? 1 : 0;
}
