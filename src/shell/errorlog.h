#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "shell/confdir.h"

namespace novu::shell {

// The append-only error log. Each message becomes one line
// "error: YYYY/MM/DD hh:mm:ss <source-basename>:<line>: <message>\n",
// written in a single write under one lock, so threads never interleave.
// The message's own line feeds and other control characters are written
// escaped (\n, \r, \xNN; text::OneLine), so no text from outside can forge
// a line; one line feed at its end is the line's own.
class ErrorLog {
 public:
  // Opens (creating, appending) the file; check Ok() / OpenError() afterwards.
  explicit ErrorLog(const std::string& path);
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  bool Ok() const;
  const Error& OpenError() const;

  // The caller's file and line come in through the defaults, as
  // std::source_location would bring them; clang 14 cannot compile that with
  // GCC 12's standard library, while both compilers know these builtins.
  // Line form: writes one line and goes on.
  void Log(std::string_view message, const char* file = __builtin_FILE(),
           unsigned line = __builtin_LINE());
  // A failure of the run or the scan, as the line form with "ERROR  " before
  // its text.
  void LogFailure(std::string_view text, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());
  // Fatal form: writes one line and ends the process with exit status 1.
  [[noreturn]] void Fatal(std::string_view message, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE());

 private:
  std::intptr_t file_ = -1;  // a platform::FileHandle
  Error openError_;
  std::mutex mutex_;
};

// Local date and time as the log lines carry them: "YYYY/MM/DD hh:mm:ss ".
std::string DateTimePrefix();

// Creates the configuration folder if missing and opens its log for
// appending. The log is never destroyed: threads may still write to it while
// the process ends. On failure returns the open error; the caller decides
// how to end.
Result<ErrorLog*> OpenErrorLog(const ConfDir& confdir);

// The line written to stderr when the log cannot be opened:
// "<date> <time> Failed to open log file <error>\n".
std::string LogOpenFailureLine(const Error& err);

// OpenErrorLog, and on failure writes LogOpenFailureLine to stderr and ends
// the process with status 1.
ErrorLog& initlogs(const ConfDir& confdir);

}  // namespace novu::shell
