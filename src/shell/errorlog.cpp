#include "shell/errorlog.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "common/text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "shell/exit.h"

namespace novu::shell {

namespace {

std::string_view BaseName(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The line Log writes for a message.
std::string FormatLine(std::string_view message, std::string_view sourceFile, unsigned line) {
  std::string out = "error: ";
  out += DateTimePrefix();
  out += BaseName(sourceFile);
  out += ':';
  out += std::to_string(line);
  out += ": ";
  // One message, one line: a line feed that ends the message is the line's
  // own; any other, and every control character, is written escaped.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  out += text::OneLine(message);
  out += '\n';
  return out;
}

}  // namespace

std::string DateTimePrefix() {
  const std::tm tm =
      platform::LocalTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

ErrorLog::ErrorLog(const std::string& path) {
  auto opened = platform::OpenForAppend(path);
  file_ = opened.value;
  openError_ = std::move(opened.err);
}

ErrorLog::~ErrorLog() {
  if (file_ != platform::kNoFile) platform::CloseFile(file_);
}

bool ErrorLog::Ok() const { return file_ != platform::kNoFile; }

const Error& ErrorLog::OpenError() const { return openError_; }

void ErrorLog::Log(std::string_view message, const char* file, unsigned line) {
  const std::string text = FormatLine(message, file, line);
  std::lock_guard lock(mutex_);
  if (file_ != platform::kNoFile) platform::WriteAll(file_, text);
}

void ErrorLog::LogFailure(std::string_view text, const char* file, unsigned line) {
  std::string message = "ERROR  ";
  message += text;
  Log(message, file, line);
}

void ErrorLog::Fatal(std::string_view message, const char* file, unsigned line) {
  Log(message, file, line);
  EndProcess(1);
}

Result<ErrorLog*> OpenErrorLog(const ConfDir& confdir) {
  // A folder that cannot be made shows as the log's own failure below. It
  // holds the journal's RFCs, paths and e-mail addresses: the user's alone.
  if (!confdir.CONFDIR.empty()) {
    (void)platform::CreateFolders(confdir.CONFDIR, platform::Access::kPrivate);
  }
  auto log = std::make_unique<ErrorLog>(confdir.Log());
  if (!log->Ok()) return {nullptr, log->OpenError()};
  // Never destroyed: threads may still log while the process ends.
  return {log.release(), {}};
}

std::string LogOpenFailureLine(const Error& err) {
  return DateTimePrefix() + "Failed to open log file " + text::OneLine(err.Text()) + "\n";
}

ErrorLog& initlogs(const ConfDir& confdir) {
  Result<ErrorLog*> opened = OpenErrorLog(confdir);
  if (opened.err) {
    std::fputs(LogOpenFailureLine(opened.err).c_str(), stderr);
    EndProcess(1);
  }
  return *opened.value;
}

}  // namespace novu::shell
