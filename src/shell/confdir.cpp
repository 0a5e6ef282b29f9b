#include "shell/confdir.h"

#include <string>
#include <utility>

#include "platform/platform.h"

namespace novu::shell {

namespace {

// Set once at start-up and read from any thread afterwards; never destroyed
// so that threads still running at exit can read it.
std::string& ConfDirStorage() {
  static std::string* dir = new std::string;
  return *dir;
}

}  // namespace

std::string ConfigDirFor(const std::string& organization, const std::string& product) {
  const std::string base = platform::AppDataDir();
  if (base.empty()) return {};
  const char sep = platform::kPathSeparator;
  return base + sep + organization + sep + product + sep;
}

void SetCONFDIR(std::string dir) { ConfDirStorage() = std::move(dir); }

const std::string& CONFDIR() { return ConfDirStorage(); }

}  // namespace novu::shell
