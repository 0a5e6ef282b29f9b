#pragma once
// For the scan and loading tests of every layer (files, the command line, the
// window): a scan's findings as a list, and folders that the system makes
// hard to come by.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "files/scan.h"
#include "support/temp_folder.h"

namespace novu::testing {

// What a scan told of the files it found, as a list in the order told, for
// the scan tests to compare.
struct ScanList {
  struct Entry {
    std::string Path;
    std::int64_t Size;  // KB
  };
  Error err;
  std::size_t emptyXml = 0;
  std::vector<Entry> value;
};
inline ScanList ListScan(const std::string& root) {
  ScanList out;
  files::ScanResult scan = files::GetFiles(root, [&out](std::string path, std::int64_t size) {
    out.value.push_back({std::move(path), size});
  });
  out.err = std::move(scan.err);
  out.emptyXml = scan.emptyXml;
  return out;
}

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
