#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace novu::cli {

using json = nlohmann::ordered_json;

// Standard output as the command line writes it: one compact JSON object per
// line, in UTF-8, members in the order they were set, and any byte of a text
// that is not valid UTF-8 shown as U+FFFD. Lines go through one large buffer:
// a scan prints tens of thousands of them and a write per line would cost
// more than the walk itself.
class JsonLines {
 public:
  JsonLines() { buf_.reserve(kFlushAt + 4096); }
  JsonLines(const JsonLines&) = delete;
  JsonLines& operator=(const JsonLines&) = delete;
  ~JsonLines() { Flush(); }

  void Write(const json& object);
  // Writes out what is buffered and flushes standard output; true while
  // everything written so far has reached it (a full disk or a closed pipe
  // makes it false). False: the caller reports it with OutputError and exits
  // non-zero, whatever else went right, unless the reader went away.
  bool Flush();
  // Writes why the output failed to stderr and returns `status`; quiet and
  // 0 when the reader went away.
  int OutputError(int status) const;
  // The output failed because its reader stopped reading (a closed pipe):
  // not a failure of the command, which goes on to its own status.
  bool ReaderGone() const { return readerGone_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::string buf_;
  bool ok_ = true;
  // Why the output first failed, in the system's words; later failures are
  // consequences of that one.
  std::string reason_;
  bool readerGone_ = false;
};

}  // namespace novu::cli
