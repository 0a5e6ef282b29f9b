#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/base64.h"
#include "platform/platform.h"
#include "shell/images.h"

namespace novu::shell {

namespace {

// Set once at start-up and read from any thread afterwards; never destroyed
// so that threads still running at exit can read it.
std::string& ConfDirStorage() {
  static std::string* dir = new std::string;
  return *dir;
}

// A settings file is a few lines; anything near this size is not one.
constexpr std::uint64_t kMaxSettingsBytes = 16u << 20;

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DD" naming a real calendar day.
bool IsDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (s[i] < '0' || s[i] > '9') return false;
  const auto num = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const int maxDay = kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
  return d <= maxDay;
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

Result<ErrorLog*> OpenErrorLog(const std::string& confdir) {
  // A folder that cannot be made shows as the log's own failure below.
  if (!confdir.empty() && platform::IsMissing(confdir)) (void)platform::CreateFolders(confdir);
  auto log = std::make_unique<ErrorLog>(confdir + "error.log");
  if (!log->Ok()) return {nullptr, log->OpenError()};
  // Never destroyed: threads may still log while the process ends.
  SetLogError(log.get());
  return {log.release(), {}};
}

std::string LogOpenFailureLine(const Error& err) {
  return DateTimePrefix() + "Failed to open log file " + err.Text() + "\n";
}

ErrorLog& initlogs(const std::string& confdir) {
  Result<ErrorLog*> opened = OpenErrorLog(confdir);
  if (opened.err) {
    std::fputs(LogOpenFailureLine(opened.err).c_str(), stderr);
    std::fflush(stderr);
    std::exit(1);
  }
  return *opened.value;
}

std::string EmbeddedImage(const std::string& name) {
  for (const auto& p : images::kPictures) {
    if (name == p.name) return base64::Decode(p.base64).value_or(std::string());
  }
  return {};
}

void initresources(const std::string& confdir) {
  for (const auto& p : images::kPictures) {
    const std::string path = confdir + p.name;
    if (!platform::IsMissing(path)) continue;  // whatever is there stays
    const auto bytes = base64::Decode(p.base64);
    if (!bytes) continue;
    (void)platform::WriteNewFile(path, *bytes);
  }
}

Error Settings::Load(const std::string& path, int* badLine) {
  std::string text;
  platform::ReadFailure why = platform::ReadFailure::kNone;
  if (Error err = platform::ReadWholeFile(path, text, kMaxSettingsBytes, &why)) {
    if (why == platform::ReadFailure::kNotFound) return {};
    return err;
  }
  return Parse(text, badLine);
}

Error Settings::Parse(std::string_view text, int* badLine) {
  std::map<std::string, Entry> loaded;
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    ++lineNumber;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (badLine) *badLine = lineNumber;
      return Error::Of("bad line format: missing '='");
    }
    std::string_view key = Trim(line.substr(0, eq));
    Entry entry;
    entry.value = std::string(Trim(line.substr(eq + 1)));
    // A stamp is only taken as such when it is a real date; any other text
    // after a bar stays part of the key, so it is written back unchanged.
    if (const auto bar = key.rfind('|');
        bar != std::string_view::npos && IsDate(key.substr(bar + 1))) {
      entry.date = std::string(key.substr(bar + 1));
      key = Trim(key.substr(0, bar));
    }
    loaded[std::string(key)] = std::move(entry);
  }
  entries_ = std::move(loaded);
  return {};
}

std::string Settings::Text() const {
  std::string text;
  for (const auto& [key, entry] : entries_) {
    text += key;
    if (!entry.date.empty()) text += "|" + entry.date;
    text += "=";
    text += entry.value;
    text += "\r\n";
  }
  return text;
}

Error Settings::Save(const std::string& path) const {
  if (const auto cut = path.find_last_of(kFolderSeparators); cut != std::string::npos && cut > 0) {
    std::string folder = path.substr(0, cut);
    if (folder.size() == 2 && folder[1] == ':')
      folder += path[cut];  // "C:\", not C's current folder
    if (Error err = platform::CreateFolders(folder)) return err;
  }
  const std::string text = Text();
  // Written beside the old file and renamed over it: a crash mid-write
  // leaves the user's settings as they were.
  return platform::WriteFileAtomically(path, text);
}

}  // namespace novu::shell
