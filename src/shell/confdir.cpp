/*
 * Builds the paths of the program's own files by plain concatenation, without touching the disk.
 * ConfDirFor ends the folder with a separator, which the path methods rely on when they append a
 * file name.
 */
#include "shell/confdir.h"

#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace novu::shell {

std::string ConfDir::Settings() const {
  return CONFDIR.empty() ? std::string() : CONFDIR + "settings.ini";
}

std::string ConfDir::Log() const { return CONFDIR + "error.log"; }

std::string ConfDir::Journal() const { return CONFDIR + "uploads.db"; }

std::string ConfDir::Picture(std::string_view name) const { return CONFDIR + std::string(name); }

ConfDir ConfDirFor(const std::string& organization, const std::string& product) {
  const std::string base = platform::AppDataDir();
  if (base.empty()) return {};
  const char sep = platform::kPathSeparator;
  return {base + sep + organization + sep + product + sep};
}

}  // namespace novu::shell
