#include "cli/json_lines.h"

#include <cstdio>

#include "cli/commands.h"

namespace novu::cli {

void JsonLines::Write(const json& object) {
  // What dump() does, straight into the buffer instead of through a string
  // of its own per line.
  nlohmann::detail::serializer<json> serializer(nlohmann::detail::output_adapter<char>(buf_), ' ',
                                                json::error_handler_t::replace);
  serializer.dump(object, false, false, 0);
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
