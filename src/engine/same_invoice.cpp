/*
 * Holds a row back until every earlier row has said which UUID it carries and those sharing its
 * own have finished, then gives it the accounts they uploaded to. Arrive and Leave change the
 * shared state under one mutex and wake all waiters, since each waits on a condition of its own.
 * Turn makes whichever of the two calls a row did not make itself.
 */
#include "engine/same_invoice.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "files/paths.h"

namespace novu::engine {

std::string DuplicateNote(const std::string& uuid, const std::string& firstPath) {
  return "Duplicado: el mismo CFDI (UUID " + uuid + ") que " + firstPath;
}

const std::string* SameInvoices::Earlier::UploadedBy(const std::string& rfc) const {
  for (const auto& [owner, path] : uploaded) {
    if (owner == rfc) return &path;
  }
  return nullptr;
}

SameInvoices::SameInvoices(const FileList& model, std::string folder)
    : model_(model), folder_(std::move(folder)), rows_(model.size()) {}

SameInvoices::Earlier SameInvoices::Arrive(std::size_t row, const std::string& uuid) {
  std::unique_lock guard(mu_);
  // With rows 0 and 2 arrived, arrivedTo_ stands at 1; row 1's arrival then carries it to 3.
  rows_[row].arrived = true;
  rows_[row].uuid = uuid;
  while (arrivedTo_ < rows_.size() && rows_[arrivedTo_].arrived) ++arrivedTo_;
  Invoice* invoice = nullptr;
  if (!uuid.empty()) {
    // Used again after the wait, while other rows may add UUIDs: unordered_map keeps pointers to
    // its elements valid through a rehash.
    invoice = &invoices_[uuid];
    // Rows arrive in any order; the list keeps table order.
    invoice->rows.insert(std::upper_bound(invoice->rows.begin(), invoice->rows.end(), row), row);
  }
  changed_.notify_all();
  if (!invoice) return {};

  const auto earlierDone = [&] {
    if (arrivedTo_ < row) return false;  // an earlier row may still turn out to carry it
    for (const std::size_t r : invoice->rows) {
      if (r >= row) break;
      if (!rows_[r].left) return false;
    }
    return true;
  };
  // Past the bound the row goes on with what the earlier rows have done so far.
  changed_.wait_for(guard, std::chrono::seconds(kPatienceSeconds), earlierDone);
  return invoice->done;
}

void SameInvoices::Leave(std::size_t row, const std::vector<std::string>& owners) {
  {
    std::lock_guard guard(mu_);
    rows_[row].left = true;
    if (!rows_[row].uuid.empty()) {
      Earlier& done = invoices_[rows_[row].uuid].done;
      for (const std::string& rfc : owners) {
        // An account already listed keeps the path of the row that left first.
        if (!done.UploadedBy(rfc))
          done.uploaded.emplace_back(rfc, files::RelativePath(model_[row]->Path, folder_));
      }
    }
  }
  changed_.notify_all();
}

SameInvoices::Turn::~Turn() {
  if (!same_) return;
  // With an empty UUID, Arrive returns without waiting for earlier rows.
  if (!arrived_) same_->Arrive(row_, {});
  if (!left_) same_->Leave(row_, {});
}

SameInvoices::Earlier SameInvoices::Turn::Arrive(const std::string& uuid) {
  arrived_ = true;
  return same_ ? same_->Arrive(row_, uuid) : Earlier();
}

void SameInvoices::Turn::Leave(const std::vector<std::string>& owners) {
  left_ = true;
  if (same_) same_->Leave(row_, owners);
}

}  // namespace novu::engine
