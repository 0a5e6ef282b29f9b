#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/row.h"

namespace novu::engine {

// One invoice, one upload per account within a run. The same CFDI saved
// twice ("factura.xml", "factura (1).xml") carries the same stamp's UUID: the
// first row in table order uploads it, and a later row leaves out each
// account an earlier one uploaded it to, or that the service refused it for
// (it answered for this invoice there). An account an earlier row failed on
// without the service's answer stays open to the later row.
//
// Rows of one batch run at once, so a later row may reach its uploads before
// an earlier row with its UUID has even read its file. Each row therefore
// tells, once its file is identified, which UUID it carries (Arrive), and
// once its uploads are over, where they went (Leave); a row with a UUID
// first waits for every earlier row to have arrived and for those with its
// UUID to have left. A row waits only for earlier rows, which never wait for
// it, and the run starts rows in table order without gaps, so every row
// waited for is running and ends: its uploads are bounded by the transport's
// own limits, and a cancel only shortens them. kPatienceSeconds bounds the
// wait all the same: past it the row goes on with what the earlier rows have
// done so far.
class SameInvoices {
 public:
  // `model`: the run's rows; `folder`: the chosen folder, from which notes
  // name the rows.
  SameInvoices(const FileList& model, std::string folder);
  SameInvoices(const SameInvoices&) = delete;
  SameInvoices& operator=(const SameInvoices&) = delete;

  // What the earlier rows of a UUID did: each account uploaded to, with the
  // path of the first row that uploaded it there.
  struct Earlier {
    std::vector<std::pair<std::string, std::string>> uploaded;  // {owner, path}
    // The path of the row that uploaded it to `rfc`; null when none did.
    const std::string* UploadedBy(const std::string& rfc) const;
  };

  // Row `row` has read and identified its file; `uuid` empty when it has
  // none or the row uploads nothing. Returns, for a UUID, what the earlier
  // rows with it did, once they all have ended. Called once per row, from
  // its worker; a row that ends before it got this far still calls it (see
  // Turn).
  Earlier Arrive(std::size_t row, const std::string& uuid);
  // Row `row` has ended its uploads, having uploaded to `owners`.
  void Leave(std::size_t row, const std::vector<std::string>& owners);

  // Arrives without a UUID and leaves with no upload unless the row did so
  // itself: every row is told to the later ones, whatever ends it.
  class Turn {
   public:
    Turn(SameInvoices* same, std::size_t row) : same_(same), row_(row) {}
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Earlier Arrive(const std::string& uuid);
    void Leave(const std::vector<std::string>& owners);

   private:
    SameInvoices* same_;
    std::size_t row_;
    bool arrived_ = false;
    bool left_ = false;
  };

  // The longest a row waits for earlier ones.
  static constexpr int kPatienceSeconds = 15 * 60;

 private:
  struct Row {
    bool arrived = false;
    bool left = false;
    std::string uuid;
  };

  const FileList& model_;
  const std::string folder_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Row> rows_;      // guarded by mu_
  std::size_t arrivedTo_ = 0;  // every row below it has arrived; guarded by mu_
  // Per UUID: the rows that carry it, in table order, and what they uploaded.
  struct Invoice {
    std::vector<std::size_t> rows;
    Earlier done;
  };
  std::unordered_map<std::string, Invoice> invoices_;  // guarded by mu_
};

// The note of a row left out for an account because an earlier row of the
// run uploaded the same CFDI there.
std::string DuplicateNote(const std::string& uuid, const std::string& firstPath);

}  // namespace novu::engine
