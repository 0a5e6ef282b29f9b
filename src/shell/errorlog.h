#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"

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
  const Error& OpenError() const;

  // The caller's file and line come in through the defaults, as
  // std::source_location would bring them; clang 14 cannot compile that with
  // GCC 12's standard library, while both compilers know these builtins.
  // Line form: writes one line and goes on.
  void Log(std::string_view message, const char* file = __builtin_FILE(),
           unsigned line = __builtin_LINE());
  // Fatal form: writes one line and ends the process with exit status 1.
  [[noreturn]] void Fatal(std::string_view message, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE());

  // The formatted line for a message, as Log writes it (exposed for tests).
  static std::string FormatLine(std::string_view message, std::string_view sourceFile,
                                unsigned line);

 private:
  std::intptr_t file_ = -1;  // a platform::FileHandle
  Error openError_;
  std::mutex mutex_;
};

// Local date and time as the log lines carry them: "YYYY/MM/DD hh:mm:ss ".
std::string DateTimePrefix();

// The process's log, set by initlogs; nullptr before.
ErrorLog* LogError();
void SetLogError(ErrorLog* log);

}  // namespace novu::shell
