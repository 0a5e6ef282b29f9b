#include "engine/scan.h"

#include <system_error>
#include <thread>
#include <utility>

#include "shell/errorlog.h"

namespace novu::engine {

namespace {

files::ScanResult ScanFolder(const std::string& root, files::RowOrder order, shell::ErrorLog* log) {
  files::ScanResult scan = files::GetFiles(root);
  if (scan.err && log) log->Log(scan.err.Text());
  files::SortRows(scan.value, order);
  return scan;
}

}  // namespace

files::ScanResult ScanCommand::Run(const std::string& root, files::RowOrder order) const {
  return ScanFolder(root, order, log_);
}

void ScanCommand::Start(std::string root, files::RowOrder order, Done done) const {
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
