#include "engine/scan.h"

#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/row.h"
#include "files/scan.h"
#include "shell/errorlog.h"

namespace novu::engine {

namespace {

ScannedRows ScanFolder(const std::string& root, RowOrder order, shell::ErrorLog* log) {
  ScannedRows rows;
  const files::ScanResult scan =
      files::GetFiles(root, [&rows](std::string path, std::int64_t sizeKb) {
        rows.value.push_back(std::make_shared<FileData>(std::move(path), sizeKb));
      });
  rows.err = scan.err;
  rows.emptyXml = scan.emptyXml;
  if (rows.err && log) log->Log(rows.err.Text());
  SortRows(rows.value, order);
  return rows;
}

}  // namespace

ScannedRows ScanCommand::Run(const std::string& root, RowOrder order) const {
  return ScanFolder(root, order, log_);
}

void ScanCommand::Start(std::string root, RowOrder order, Done done) const {
  auto task = [log = log_, root = std::move(root), order, done = std::move(done)] {
    done(ScanFolder(root, order, log));
  };
  try {
    // Detached: a scan of a large folder may outlast the window that asked
    // for it, and nothing is waiting to join it.
    std::thread(task).detach();
  } catch (const std::system_error& e) {
    if (log_) log_->LogFailure(e.what());
    task();
  }
}

}  // namespace novu::engine
