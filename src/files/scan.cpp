#include "files/scan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "files/paths.h"
#include "platform/folders.h"

namespace novu::files {
namespace {

Error OpError(std::string_view op, const std::string& path, const std::string& systemText) {
  std::string text;
  text.reserve(op.size() + path.size() + systemText.size() + 4);
  text.append(op).append(" ").append(path).append(": ").append(systemText);
  return Error::Of(std::move(text), ErrorCode::kUnreadable);
}

bool IsXmlName(std::string_view name) {
  const std::string_view ext = Extension(name);
  if (ext.size() != 4) return false;
  return ext[0] == '.' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'm' &&
         (ext[3] | 0x20) == 'l';
}

class Walker {
 public:
  Walker(const FoundFile& found, std::size_t& emptyXml) : found_(found), emptyXml_(emptyXml) {}

  // Walks the root folder. It is opened by the path as the caller gave it and
  // followed if it is a link, as its examination was: the folder the user
  // chose is what they see through that link or junction. Links below it are
  // not followed. The rows below it carry the cleaned form of that path.
  Error Root(const std::string& rootpath) { return Folder(CleanPath(rootpath), rootpath, true); }

 private:
  // Reads the folder `open` and visits its entries in byte order; `path` is
  // the folder's path as rows show it. Folders below the root are already
  // known to be folders and not links, and must still be neither when opened.
  Error Folder(const std::string& path, const std::string& open, bool root) {
    std::vector<platform::FolderEntry> entries;
    if (Error err = platform::ListFolder(open, root, IsXmlName, entries)) return err;
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                return a.name < b.name;
              });
    for (const platform::FolderEntry& e : entries) {
      std::string child = JoinPath(path, e.name);
      if (e.examineError) return OpError("lstat", child, e.examineError.Text());
      if (e.status.kind == platform::EntryKind::kFolder) {
        if (Error err = Folder(child, child, false)) return err;
      } else if (e.examined && e.status.kind == platform::EntryKind::kFile && IsXmlName(e.name)) {
        if (e.status.size > 0) {
          found_(std::move(child), e.status.size / 1024);
        } else {
          ++emptyXml_;
        }
      }
    }
    return {};
  }

  const FoundFile& found_;
  std::size_t& emptyXml_;
};

}  // namespace

ScanResult GetFiles(const std::string& rootpath, const FoundFile& found) {
  ScanResult result;
  platform::EntryStatus st;
  if (Error err = platform::StatEntry(rootpath, st)) {
    result.err = std::move(err);
    return result;
  }
  if (st.kind != platform::EntryKind::kFolder) {
    if (IsXmlName(rootpath)) {
      if (st.size > 0) {
        found(rootpath, st.size / 1024);
      } else {
        ++result.emptyXml;
      }
    }
    return result;
  }
  Walker walker(found, result.emptyXml);
  result.err = walker.Root(rootpath);
  return result;
}

}  // namespace novu::files
