#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/error.h"
#include "engine/row.h"

namespace novu::shell {
class ErrorLog;
}

namespace novu::engine {

// The rows of a folder scan, in table order; on a failure part way, those
// found before it and its error. `emptyXml`: files named .xml of no bytes,
// left out.
struct ScannedRows : Result<FileList> {
  std::size_t emptyXml = 0;
};

// The folder scan as both front ends run it: the candidate rows below a
// folder, in the order the table shows them, with a failure written to the
// error log. A failure part way keeps the rows found before it.
class ScanCommand {
 public:
  // `log` receives scan failures; nullptr leaves them to the caller alone.
  // When given, it must outlive every scan started here.
  explicit ScanCommand(shell::ErrorLog* log) : log_(log) {}

  // Scans on the calling thread.
  ScannedRows Run(const std::string& root, RowOrder order) const;

  // Scans on a thread of its own and hands the result to `done` on that
  // thread; returns at once. The thread keeps nothing of this command, so
  // the command may be gone before `done` is called. Should no thread be had,
  // the scan runs on the calling thread instead.
  using Done = std::function<void(ScannedRows)>;
  void Start(std::string root, RowOrder order, Done done) const;

 private:
  shell::ErrorLog* log_;
};

}  // namespace novu::engine
