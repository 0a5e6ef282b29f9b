#pragma once
// Temporary folders and files for the scan and loading tests (also used by the
// command-line tests).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace novu::testing {

inline void RemoveTreeAt(int parentFd, const std::string& name) {
  if (::unlinkat(parentFd, name.c_str(), 0) == 0) return;
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0700);
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(fd)) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    for (const std::string& n : names) RemoveTreeAt(::dirfd(d), n);
    ::closedir(d);
  } else {
    ::close(fd);
  }
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// A fresh folder below $TMPDIR, removed with everything in it (descriptor
// based, so that trees deeper than the path length limit go too).
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/novu-files-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { RemoveTreeAt(AT_FDCWD, path_); }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes `rel` (creating its folders) with `content`; returns its path.
  std::string Write(const std::string& rel, const std::string& content) const {
    Mkdirs(rel.substr(0, rel.find_last_of('/') == std::string::npos ? 0 : rel.find_last_of('/')));
    const std::string p = *this / rel;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + p);
    return p;
  }
  std::string Mkdirs(const std::string& rel) const {
    std::string p = path_;
    std::size_t i = 0;
    while (i < rel.size()) {
      std::size_t j = rel.find('/', i);
      if (j == std::string::npos) j = rel.size();
      // Appended in two steps: GCC 12 at -O3 sees a false overlap (-Wrestrict)
      // in "/" + std::string.
      p += '/';
      p.append(rel, i, j - i);
      if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + p);
      i = j + 1;
    }
    return p;
  }

 private:
  std::string path_;
};

// Makes below `parent` a chain of folders whose full path grows past the
// system's path length limit, so that opening the deepest one by path fails
// (ENAMETOOLONG) whatever the process's privileges. Returns the first link of
// the chain's name.
inline std::string MakeFolderChainTooDeepToOpen(const std::string& parent, const std::string& firstName) {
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


}  // namespace novu::testing
