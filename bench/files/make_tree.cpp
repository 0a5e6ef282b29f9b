// Writes the folder tree that the scan is timed on: 1,000 folders of 100 files
// each; half of the files are non-empty .xml files with mixed-case extensions,
// a quarter have other extensions and a quarter are empty .xml files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok =
      content.empty() || ::write(fd, content.data(), content.size()) == ssize_t(content.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  static const char* kXmlExt[] = {".xml", ".XML", ".Xml", ".xmL"};
  static const char* kOtherExt[] = {".pdf", ".txt", ".xml.bak", ".xmlx"};
  const std::string body(1500, 'x');
  int folders = 0;
  long files = 0;
  ::mkdir(root.c_str(), 0755);
  // 10 top folders holding 99 subfolders each: 1,000 folders with files.
  for (int top = 0; top < 10; ++top) {
    const std::string t = root + "/Top" + std::to_string(top);
    for (int sub = -1; sub < 99; ++sub) {
      const std::string dir = sub < 0 ? t : t + "/sub" + std::to_string(sub);
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(dir.c_str());
        return 1;
      }
      ++folders;
      for (int i = 0; i < 100; ++i) {
        std::string name = dir + "/F" + std::to_string(i * 7919 % 1000);
        std::string content = body.substr(0, 100 + (i * 37) % 1400);
        switch (i % 4) {
          case 0:
          case 1:
            name += kXmlExt[(i / 4) % 4];
            break;
          case 2:
            name += kOtherExt[(i / 4) % 4];
            break;
          default:
            name += ".xml";
            content.clear();
        }
        if (!WriteFile(name, content)) {
          std::perror(name.c_str());
          return 1;
        }
        ++files;
      }
    }
  }
  std::printf("%d folders, %ld files\n", folders, files);
  return 0;
}
