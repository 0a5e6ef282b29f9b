#pragma once

#include <cstdio>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace novu::shell {

// The append-only error log. Each message becomes one line
// "error: YYYY/MM/DD hh:mm:ss <source-basename>:<line>: <message>\n",
// written in a single write under one lock, so threads never interleave.
class ErrorLog {
 public:
  // Opens (creating, appending) the file; check Ok() / OpenError() afterwards.
  explicit ErrorLog(const std::string& path);
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  bool Ok() const;
  const std::string& OpenError() const;

  // Line form: writes one line and goes on.
  void Log(std::string_view message, std::source_location where = std::source_location::current());
  // Fatal form: writes one line and ends the process with exit status 1.
  [[noreturn]] void Fatal(std::string_view message,
                          std::source_location where = std::source_location::current());

  // The formatted line for a message, as Log writes it (exposed for tests).
  static std::string FormatLine(std::string_view message, std::string_view sourceFile, unsigned line);

 private:
  int fd_ = -1;
  std::string openError_;
  std::mutex mutex_;
};

// Local date and time as the log lines carry them: "YYYY/MM/DD hh:mm:ss ".
std::string DateTimePrefix();

// The process's log, set by initlogs; nullptr before.
ErrorLog* LogError();
void SetLogError(ErrorLog* log);

}  // namespace novu::shell
