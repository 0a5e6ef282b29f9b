#pragma once

#include <cstdio>
#include <mutex>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace novu::shell {

// Where a logging call stands. Clang 14 with GCC 12's library (the fuzzing
// build) has no std::source_location; its builtins give the same two facts.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return SourceLocation{file, line};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  const char* file_;
  unsigned line_;
};
#endif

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
  void Log(std::string_view message, SourceLocation where = SourceLocation::current());
  // Fatal form: writes one line and ends the process with exit status 1.
  [[noreturn]] void Fatal(std::string_view message,
                          SourceLocation where = SourceLocation::current());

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
