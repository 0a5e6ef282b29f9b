#include "shell/settings.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/folders.h"

namespace novu::shell {

namespace {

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
  const std::chrono::year_month_day date{std::chrono::year{num(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(num(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(num(8, 2))}};
  return date.ok();
}

}  // namespace

Error Settings::Load(const std::string& path, int* badLine) {
  std::string text;
  if (Error err = platform::ReadWholeFile(path, text, kMaxSettingsBytes)) {
    if (err.Code() == ErrorCode::kNotFound) return {};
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
    if (Error err = platform::CreateFolders(folder, platform::Access::kPrivate)) return err;
  }
  const std::string text = Text();
  // Written beside the old file and renamed over it: a crash mid-write
  // leaves the user's settings as they were.
  return platform::WriteFileAtomically(path, text, platform::Access::kPrivate);
}

}  // namespace novu::shell
