#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::shell {

// The "settings.ini" store: key -> value with an optional date stamp.
class Settings {
 public:
  struct Entry {
    std::string value;
    std::string date;  // "YYYY-MM-DD" or empty
  };

  // Reads `path`; a missing file leaves the store empty and is no error.
  // A line without "=" sets `*badLine` (when given) to its number, from 1.
  Error Load(const std::string& path, int* badLine = nullptr);
  // Creates the folder if missing, then writes every entry (CR LF, byte order of keys).
  Error Save(const std::string& path) const;

  // The file's text to entries (replacing them only on success), and back.
  Error Parse(std::string_view text, int* badLine = nullptr);
  std::string Text() const;

  const std::map<std::string, Entry>& Entries() const { return entries_; }
  // The value of `key`; empty when there is none.
  std::string Value(const std::string& key) const {
    const auto at = entries_.find(key);
    return at == entries_.end() ? std::string() : at->second.value;
  }
  void Set(const std::string& key, Entry e) { entries_[key] = std::move(e); }

 private:
  std::map<std::string, Entry> entries_;
};

}  // namespace novu::shell
