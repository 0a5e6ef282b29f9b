#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "shell/errorlog.h"

namespace novu::shell {

inline constexpr const char* kOrganization = "Talvenorex";
inline constexpr const char* kProduct = "NOVU Dorvel Uploader";

// Configuration folder for the application identity: the roaming
// application-data folder, then organization, then product, with a trailing
// separator. Empty when the application-data folder cannot be determined.
std::string ConfigDirFor(const std::string& organization, const std::string& product);

// CONFDIR: written once at start-up, read afterwards.
void SetCONFDIR(std::string dir);
const std::string& CONFDIR();

// Creates `confdir` if missing, opens confdir + "error.log" for appending and
// makes it the process's log. On failure returns the open error and leaves
// the process's log unset; the caller decides how to end.
Result<ErrorLog*> OpenErrorLog(const std::string& confdir);

// The line written to stderr when the log cannot be opened:
// "<date> <time> Failed to open log file <error>\n".
std::string LogOpenFailureLine(const Error& err);

// OpenErrorLog, and on failure writes LogOpenFailureLine to stderr and exits 1.
ErrorLog& initlogs(const std::string& confdir);

// Writes upload.png, folder.png and logo.png into `confdir` when missing.
void initresources(const std::string& confdir);

// The three pictures the program carries, as PNG bytes.
std::string EmbeddedImage(const std::string& name);  // "upload.png", "folder.png", "logo.png"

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
  void Set(const std::string& key, Entry e) { entries_[key] = std::move(e); }

 private:
  std::map<std::string, Entry> entries_;
};

}  // namespace novu::shell
