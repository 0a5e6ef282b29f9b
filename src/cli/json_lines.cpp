#include "cli/json_lines.h"

#include <cstdio>

#include "cli/commands.h"

namespace novu::cli {

void JsonLines::Write(const json& object) {
  buf_ += object.dump(-1, ' ', false, json::error_handler_t::replace);
  buf_ += '\n';
  if (buf_.size() >= kFlushAt) Flush();
}

bool JsonLines::Flush() {
  if (!buf_.empty()) {
    std::fwrite(buf_.data(), 1, buf_.size(), stdout);
    buf_.clear();
  }
  if (!OutputWritten()) ok_ = false;
  return ok_;
}

}  // namespace novu::cli
