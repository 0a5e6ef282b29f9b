#include "cli/json_lines.h"

#include <cstdio>
#include <utility>

#include "platform/console.h"

namespace novu::cli {

void JsonLines::Write(const json& object) {
  // Compact (indent -1), and invalid UTF-8 as U+FFFD rather than an
  // exception: a file name is whatever bytes the folder holds.
  buf_ += object.dump(-1, ' ', false, json::error_handler_t::replace);
  buf_ += '\n';
  if (buf_.size() >= kFlushAt) Flush();
}

bool JsonLines::Flush() {
  if (!buf_.empty()) {
    std::fwrite(buf_.data(), 1, buf_.size(), stdout);
    buf_.clear();
  }
  if (const Error err = platform::FlushStandardOutput()) {
    if (reason_.empty()) reason_ = err.Text();
    readerGone_ = readerGone_ || err.Code() == ErrorCode::kReaderGone;
    ok_ = false;
  }
  return ok_;
}

int JsonLines::OutputError(int status) const {
  // A reader that stopped reading (`| head`) wanted no more: standard tools
  // end quietly then, and so does this one.
  if (readerGone_) return 0;
  if (!reason_.empty()) {
    std::fprintf(stderr, "dorvel-cli: no se pudo escribir la salida: %s\n", reason_.c_str());
  } else {
    std::fputs("dorvel-cli: no se pudo escribir la salida\n", stderr);
  }
  return status;
}

}  // namespace novu::cli
