#pragma once
// Temporary folders and files for the scan and loading tests (also used by the
// command-line tests).

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace novu::testing {

// The scan and loading tests' name for the shared temporary folder.
using TempDir = TempFolder;

#ifndef _WIN32
// Makes below `parent` a chain of folders whose full path grows past the
// system's path length limit, so that opening the deepest one by path fails
// (ENAMETOOLONG) whatever the process's privileges. Returns the first link of
// the chain's name.
inline std::string MakeFolderChainTooDeepToOpen(const std::string& parent,
                                                const std::string& firstName) {
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string name = firstName;
  for (int level = 0; level < 20 && fd >= 0; ++level) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) break;
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    name = std::string(250, static_cast<char>('a' + level % 26));
  }
  if (fd >= 0) ::close(fd);
  return firstName;
}
#endif

}  // namespace novu::testing
