#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "files/cfdi.h"
#include "files/paths.h"

namespace novu::files {
namespace {

std::string SystemMessage(int err) {
  char buf[256];
  // GNU strerror_r: returns the message, possibly not in buf.
  return ::strerror_r(err, buf, sizeof buf);
}

Error OpError(std::string_view op, const std::string& path, int err) {
  std::string text;
  text.reserve(op.size() + path.size() + 40);
  text.append(op).append(" ").append(path).append(": ").append(SystemMessage(err));
  return Error::Of(std::move(text));
}

bool IsXmlName(std::string_view name) {
  const std::string_view ext = Extension(name);
  if (ext.size() != 4) return false;
  return ext[0] == '.' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'm' && (ext[3] | 0x20) == 'l';
}

struct Entry {
  std::string name;
  bool dir = false;
  bool listed = false;
  std::int64_t size = 0;
  int statErr = 0;  // examining the entry failed with this errno
};

class Walker {
 public:
  explicit Walker(FileList& out) : out_(out) {}

  // Walks the root folder. It is opened by the path as the caller gave it:
  // its examination followed a symbolic link wherever the path asked for that
  // (a trailing separator), so the opening must too. The rows below it carry
  // the cleaned form of that path.
  Error Root(const std::string& rootpath) {
    const int fd = ::open(rootpath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OpError("open", rootpath, errno);
    return Entries(fd, CleanPath(rootpath));
  }

 private:
  // Walks a folder below the root, already known to be one and not a link;
  // returns the first failure.
  Error Folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return OpError("open", path, errno);
    return Entries(fd, path);
  }

  // Reads the open folder `fd` (closing it) and visits its entries in byte
  // order; `path` is the folder's path as rows show it.
  Error Entries(int fd, const std::string& path) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int e = errno;
      ::close(fd);
      return OpError("open", path, e);
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent* de = ::readdir(dir)) {
      const char* n = de->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      Entry& e = entries.emplace_back();
      e.name = n;
      // Only candidates need their size; everything else needs at most its type.
      const bool candidate = IsXmlName(e.name);
      if (de->d_type == DT_DIR) {
        e.dir = true;
      } else if (candidate || de->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          e.statErr = errno;
        } else {
          e.dir = S_ISDIR(st.st_mode);
          e.listed = candidate && !e.dir && st.st_size > 0;
          e.size = static_cast<std::int64_t>(st.st_size);
        }
      }
      errno = 0;
    }
    const int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) return OpError("readdirent", path, readErr);

    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries) {
      std::string child = JoinPath(path, e.name);
      if (e.statErr != 0) return OpError("lstat", child, e.statErr);
      if (e.dir) {
        if (Error err = Folder(child)) return err;
      } else if (e.listed) {
        out_.push_back(std::make_shared<FileData>(std::move(child), e.size / 1024));
      }
    }
    return {};
  }

  FileList& out_;
};

Error TooLarge(const std::string& path) {
  return Error::Of("read " + path + ": file larger than " + std::to_string(kMaxFileBytes >> 20) +
                   " MiB, the most one CFDI file or its PDF may hold");
}

// Reads at most kMaxFileBytes: the size is checked before anything is read,
// and again while reading, for what stat cannot size (a device, a growing file).
// `tooLarge`, when given, tells that failure from the others.
Error ReadWhole(const std::string& path, std::string& out, bool* tooLarge = nullptr) {
  out.clear();
  if (tooLarge) *tooLarge = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OpError("open", path, errno);
  struct stat st;
  // One byte more than the size: the read that returns 0 then needs no growth.
  const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (sized && static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    if (tooLarge) *tooLarge = true;
    return TooLarge(path);
  }
  out.resize(sized ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024);
  std::size_t used = 0;
  for (;;) {
    if (used > kMaxFileBytes) {
      ::close(fd);
      out.clear();
      out.shrink_to_fit();
      if (tooLarge) *tooLarge = true;
      return TooLarge(path);
    }
    if (used == out.size()) out.resize(std::min<std::size_t>(out.size() * 2, kMaxFileBytes + 1));
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      out.clear();
      return OpError("read", path, e);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return {};
}

}  // namespace

ScanResult GetFiles(const std::string& rootpath) {
  ScanResult result;
  struct stat st;
  if (::lstat(rootpath.c_str(), &st) != 0) {
    result.err = OpError("lstat", rootpath, errno);
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (st.st_size > 0 && IsXmlName(rootpath)) {
      result.list.push_back(std::make_shared<FileData>(rootpath, static_cast<std::int64_t>(st.st_size) / 1024));
    }
    return result;
  }
  Walker walker(result.list);
  result.err = walker.Root(rootpath);
  return result;
}

LoadResult GetFile(const std::string& filepat) {
  LoadResult result;
  const auto slash = filepat.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : filepat.substr(0, slash + 1);
  const std::string filename = slash == std::string::npos ? filepat : filepat.substr(slash + 1);
  const auto dot = filename.rfind('.');
  result.file.Name = dot == std::string::npos ? filename : filename.substr(0, dot);

  if (Error err = ReadWhole(filepat, result.file.Xml)) {
    result.err = std::move(err);
    return result;
  }
  std::string pdf;
  // A missing or unreadable twin is normal: the file is uploaded without it.
  // One over the bound is not: uploading the XML alone would drop it silently.
  bool tooLarge = false;
  if (Error err = ReadWhole(dir + result.file.Name + ".pdf", pdf, &tooLarge)) {
    if (tooLarge) {
      result.file.Xml.clear();
      result.err = std::move(err);
    }
    return result;
  }
  result.file.Pdf = std::move(pdf);
  return result;
}

Error File::ValidateCFDI() {
  Identified id;
  if (Error err = DecodeForIdentification(Xml, id)) return err;
  if (id.which == 32) {
    Version = id.c32.Version;
    Emisor = id.c32.Emisor ? id.c32.Emisor->Rfc : std::string();
    Receptor = id.c32.Receptor ? id.c32.Receptor->Rfc : std::string();
    return {};
  }
  if (id.which == 33) {
    Version = id.c33.Version;
    Emisor = id.c33.Emisor ? id.c33.Emisor->Rfc : std::string();
    Receptor = id.c33.Receptor ? id.c33.Receptor->Rfc : std::string();
    return {};
  }
  return Error::Of("Archivo XML no es un CFDI Valido 3.2 o 3.3 ");
}

std::vector<std::string> GetCfdiOwners(const std::string& emisor, const std::string& receptor,
                                       const std::vector<std::string>& cuentas) {
  std::vector<std::string> c;
  for (const std::string& cuenta : cuentas) {
    if (cuenta == emisor) c.push_back(cuenta);
    if (cuenta == receptor) c.push_back(cuenta);
  }
  return c;
}

}  // namespace novu::files
